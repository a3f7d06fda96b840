#pragma once

#include "logmessageformatter.h"

namespace mirel {

// One line per record:
//   "<time> <level padded to 7>[ (Internal)] <title>[ - <message>][ (<file>, <line>, <function>)]"
class DefaultLogMessageFormatter : public LogMessageFormatter {
public:
    QString format(const LogMessage& message) override;

    bool appendNewline() const { return _append_newline; }
    void setAppendNewline(bool append) { _append_newline = append; }

private:
    bool _append_newline = false;
};

} // namespace mirel
