/*
 * Shows each handled record in a modal message box: the icon follows the level, the title names
 * the level, the record's title is the main text and its message is the detailed text.
 */
#include <mirelmain/messageboxlogmessagehandler.h>

#include <mirelmain/logmessage.h>

#include <QMessageBox>

namespace mirel {

namespace {
// Debug and Info share the information icon, and Error and FatalError share the critical one; any
// other level gets no icon.
QMessageBox::Icon iconFor(int level) {
    switch (level) {
    case LogMessage::Debug:
    case LogMessage::Info: return QMessageBox::Information;
    case LogMessage::Warning: return QMessageBox::Warning;
    case LogMessage::Error:
    case LogMessage::FatalError: return QMessageBox::Critical;
    default: return QMessageBox::NoIcon;
    }
}
} // namespace

void MessageBoxLogMessageHandler::processMessage(LogMessage& message) {
    QMessageBox box;
    box.setIcon(iconFor(message.level()));
    QString title = LogMessage::levelName(message.level());
    // Internal records are marked in the window title, e.g. "Warning (Internal)".
    if (message.isInternal())
        title += QStringLiteral(" (Internal)");
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText); // records may quote the unit
    box.setText(message.title());
    box.setDetailedText(message.message());
    // exec blocks in a nested event loop until the user closes the box.
    box.exec();
}

} // namespace mirel
