#pragma once

#include <QString>

namespace mirel {

class LogMessage;

// Turns a record into text. Holds the shared time and location options.
class LogMessageFormatter {
public:
    virtual ~LogMessageFormatter() = default;
    virtual QString format(const LogMessage& message) = 0;

    QString dateTimeFormat() const { return _date_time_format; }
    void setDateTimeFormat(const QString& format) { _date_time_format = format; }
    Qt::DateFormat dateFormat() const { return _date_format; }
    void setDateFormat(Qt::DateFormat format) { _date_format = format; }
    bool useCustomFormat() const { return _use_custom_format; }
    void setUseCustomFormat(bool use) { _use_custom_format = use; }
    bool showLocation() const { return _show_location; }
    void setShowLocation(bool show) { _show_location = show; }

protected:
    // The record's time as the options ask for it.
    QString formatTime(const LogMessage& message) const;

private:
    QString _date_time_format = QStringLiteral("MMM dd hh:mm:ss.zzz");
    Qt::DateFormat _date_format = Qt::ISODate;
    bool _use_custom_format = true;
    bool _show_location = true;
};

} // namespace mirel
