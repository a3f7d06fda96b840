#pragma once

#include "virtualgenericparameterproxy.h"

namespace mirel {

// A count of seconds (an integer, a real or a decimal text) shown as a
// duration text: "1h 02m 05s", or "1 hour 2 minutes 5 seconds" in the long
// format; days split off only when asked for. Read-only.
class VirtualTimeStringFromSecondsProxy : public VirtualGenericParameterProxy {
    Q_OBJECT
public:
    VirtualTimeStringFromSecondsProxy(QObject* parent, VelicParameter* source, const QString& name,
                                      bool hide_seconds = false, bool show_days = false, bool long_format = false);

    static QString durationText(qint64 seconds, bool hide_seconds, bool show_days, bool long_format);

private:
    static VirtualValueRecord toVirtual(const VirtualValueRecord& record, void* context);

    bool _hide_seconds;
    bool _show_days;
    bool _long_format;
};

} // namespace mirel
