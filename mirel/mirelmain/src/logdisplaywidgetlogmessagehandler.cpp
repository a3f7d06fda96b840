/*
 * Implements the log view widget, which is also a handler of the log chain. Records that pass its
 * own level filter are appended in their level's colour, and the level chooser moves that filter's
 * threshold. "Save Log" asks for a file name, completes its extension from the chosen filter and
 * writes the view as HTML or plain text.
 */
#include <mirelmain/logdisplaywidgetlogmessagehandler.h>

#include <mirelmain/defaultlogmessageformatter.h>
#include <mirelmain/logmessage.h>
#include <mirelmain/loglevelfilter.h>

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextStream>
#include <QVBoxLayout>

namespace mirel {

namespace {
const QString htmlFilter = QStringLiteral("HTML (*.html)");
const QString txtFilter = QStringLiteral("TXT (*.txt)");
} // namespace

LogDisplayWidgetLogMessageHandler::LogDisplayWidgetLogMessageHandler(QWidget* parent)
    : QWidget(parent), LogMessageFormatterInterface(new DefaultLogMessageFormatter),
      _level_chooser(new QComboBox(this)), _text_view(new QTextEdit(this)), _level_filter(new LogLevelFilter(1)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Loglevel:"), this));
    // "Error" shows errors and fatal errors alike: a threshold of Fatal Error
    // would hide the very records the user asked for.
    _level_chooser->addItem(QStringLiteral("Error"), LogMessage::Error);
    _level_chooser->addItem(QStringLiteral("Warning"), LogMessage::Warning);
    _level_chooser->addItem(QStringLiteral("Info"), LogMessage::Info);
    // Index 2 is "Info". Each entry carries its level as item data, so the slot reads levels from
    // the data, not from the index.
    _level_chooser->setCurrentIndex(2);
    row->addWidget(_level_chooser);
    row->addStretch();
    auto* save_button = new QPushButton(QStringLiteral("Save Log"), this);
    row->addWidget(save_button);
    layout->addLayout(row);

    _text_view->setReadOnly(true);
    // The document keeps at most 1000 blocks and drops the oldest first, which bounds memory in
    // long sessions.
    _text_view->document()->setMaximumBlockCount(1000);
    _text_view->setMinimumHeight(10);
    layout->addWidget(_text_view);

    // The filter chain now owns the filter; _level_filter stays a non-owning pointer that the
    // chooser slot adjusts.
    addFilter(_level_filter);
    connect(_level_chooser, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LogDisplayWidgetLogMessageHandler::_loglevelChooserIndexChanged);
    connect(save_button, &QPushButton::clicked, this, &LogDisplayWidgetLogMessageHandler::_saveLog);
}

// Error and Fatal Error share red; any level outside 0 to 4 shows in cyan.
QColor LogDisplayWidgetLogMessageHandler::levelColor(int level) {
    switch (level) {
    case LogMessage::Debug: return Qt::darkMagenta;
    case LogMessage::Info: return Qt::black;
    case LogMessage::Warning: return Qt::darkRed;
    case LogMessage::Error:
    case LogMessage::FatalError: return Qt::red;
    default: return Qt::cyan;
    }
}

void LogDisplayWidgetLogMessageHandler::processMessage(LogMessage& message) {
    // Records quote what the unit sent; inserted as plain text so that markup
    // in it is shown as characters, never rendered (no images, links or fonts).
    QTextCursor cursor(_text_view->document());
    cursor.movePosition(QTextCursor::End);
    // Skipped for the first record, so the view never starts with an empty paragraph.
    if (!_text_view->document()->isEmpty())
        cursor.insertBlock();
    QTextCharFormat format;
    format.setForeground(levelColor(message.level()));
    cursor.insertText(formatter()->format(message), format);
    // Moving the view's cursor to the new end, then ensuring it is visible, scrolls to the newest
    // record.
    _text_view->setTextCursor(cursor);
    _text_view->ensureCursorVisible();
}

void LogDisplayWidgetLogMessageHandler::addDebugLevel() {
    // Appended as index 3, after "Info", so the current index and the threshold stay unchanged.
    _level_chooser->addItem(QStringLiteral("Debug"), LogMessage::Debug);
    // Offered, not chosen: the view opens on Info and above, readable by default.
}

void LogDisplayWidgetLogMessageHandler::_loglevelChooserIndexChanged(int index) {
    // The combo box reports -1 when it has no current item; there is then no level to apply.
    if (index >= 0)
        _level_filter->setLevel(_level_chooser->itemData(index).toInt());
}

QString LogDisplayWidgetLogMessageHandler::completedFileName(const QString& fileName, const QString& selectedFilter) {
    // E.g. "report" with the HTML filter becomes "report.html", while "report.htm" stays as it is.
    // Any filter other than HTML yields ".txt".
    if (fileName.contains(QLatin1Char('.')))
        return fileName;
    return fileName + (selectedFilter == htmlFilter ? QStringLiteral(".html") : QStringLiteral(".txt"));
}

void LogDisplayWidgetLogMessageHandler::_saveLog() {
    QString selected_filter;
    // The two filters are joined by ";;", and the dialog writes the one the user picked into
    // selected_filter.
    const QString file_name = QFileDialog::getSaveFileName(this, QStringLiteral("Save File"), QString(),
                                                           htmlFilter + QStringLiteral(";; ") + txtFilter,
                                                           &selected_filter);
    // An empty name means the user cancelled; nothing to write.
    if (file_name.isEmpty())
        return;
    saveLog(completedFileName(file_name, selected_filter), selected_filter == htmlFilter);
}

bool LogDisplayWidgetLogMessageHandler::saveLog(const QString& fileName, bool asHtml) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QMessageBox::warning(this, QStringLiteral("cannot open file"),
                             QStringLiteral("Can not open file %1 for writing").arg(fileName));
        return false;
    }
    QTextStream out(&file);
    // Fixes the encoding to UTF-8 whatever the system locale.
    out.setCodec("UTF-8");
    out << (asHtml ? _text_view->toHtml() : _text_view->toPlainText());
    out.flush();
    file.close();
    // Checked after close, so a failure during writing also returns false, though only a failed
    // open shows the warning box.
    return file.error() == QFileDevice::NoError;
}

} // namespace mirel
