#pragma once

#include "logmessageformatterinterface.h"
#include "logmessagehandler.h"

#include <QWidget>

class QComboBox;
class QTextEdit;

namespace mirel {

class LogLevelFilter;

// The log view: a level chooser, "Save Log" and the last 1000 records in
// colour. Lives in the main window's "Log" dock.
class LogDisplayWidgetLogMessageHandler : public QWidget,
                                          public LogMessageHandler,
                                          public LogMessageFormatterInterface {
    Q_OBJECT
public:
    explicit LogDisplayWidgetLogMessageHandler(QWidget* parent = nullptr);

    void processMessage(LogMessage& message) override;

    // Offers "Debug" as the last level (developer mode); Info stays chosen.
    void addDebugLevel();
    // Writes the whole view to `fileName`: HTML when `asHtml`, else plain
    // text, UTF-8. Shows a warning box and returns false when it cannot.
    bool saveLog(const QString& fileName, bool asHtml);

    // The file name the save dialog's choice leads to: without a "." the
    // filter's extension is appended.
    static QString completedFileName(const QString& fileName, const QString& selectedFilter);

    QComboBox* levelChooser() const { return _level_chooser; }
    QTextEdit* textView() const { return _text_view; }
    static QColor levelColor(int level);

private slots:
    void _loglevelChooserIndexChanged(int index);
    void _saveLog();

private:
    QComboBox* _level_chooser;
    QTextEdit* _text_view;
    LogLevelFilter* _level_filter;
};

} // namespace mirel
