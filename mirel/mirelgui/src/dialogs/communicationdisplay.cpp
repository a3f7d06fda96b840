#include "dialogs/communicationdisplay.h"

#include "ui_communicationdisplay.h"

#include <mirelmain/mirelsettings.h>

#include <velicsystem.h>

#include <QMessageBox>
#include <QTextCursor>

namespace mirel {

namespace {
void append(QTextEdit* view, bool received, const QString& data) {
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(received ? QColor(Qt::darkRed) : QColor(Qt::blue));
    cursor.insertText(data, format);
}
} // namespace

CommunicationDisplay::CommunicationDisplay(VelicSystem* system, QWidget* parent)
    : QWidget(parent), _ui(new Ui::CommunicationDisplay), _system(system) {
    _ui->setupUi(this);
    // One block more than lines: the line being written after the last line end.
    _ui->_CommandLineText->document()->setMaximumBlockCount(MaximumLines + 1);
    _ui->_MonitoringLineText->document()->setMaximumBlockCount(MaximumLines + 1);
    MirelSettings::setStyleSheetRole(_ui->_Pages, QStringLiteral("TransparentWidget"));
    MirelSettings::setStyleSheetRole(_ui->_CommandLinePage, QStringLiteral("TransparentWidget"));
    MirelSettings::setStyleSheetRole(_ui->_MonitoringLinePage, QStringLiteral("TransparentWidget"));
    connect(_ui->_SendButton, &QPushButton::clicked, this, &CommunicationDisplay::_sendCustomCommand);
    connect(_ui->_CustomCommand, &QLineEdit::returnPressed, this, &CommunicationDisplay::_sendCustomCommand);
    connect(_ui->_ShowMonitoringLineButton, &QPushButton::clicked, this,
            &CommunicationDisplay::_toggleCommandOrMonitoringView);
    connect(_ui->_ShowCommandLineButton, &QPushButton::clicked, this,
            &CommunicationDisplay::_toggleCommandOrMonitoringView);
}

CommunicationDisplay::~CommunicationDisplay() = default;

QString CommunicationDisplay::commandLineText() const { return _ui->_CommandLineText->toPlainText(); }
QString CommunicationDisplay::monitoringLineText() const { return _ui->_MonitoringLineText->toPlainText(); }
bool CommunicationDisplay::showsMonitoringLine() const { return _ui->_Pages->currentIndex() == 1; }

void CommunicationDisplay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_system) {
        connect(_system, &VelicSystem::plainDeviceCommunicationCommandLine, this,
                &CommunicationDisplay::_deviceCommunicationCommandLineSlot, Qt::UniqueConnection);
        connect(_system, &VelicSystem::plainDeviceCommunicationMonitoringLine, this,
                &CommunicationDisplay::_deviceCommunicationMonitoringLineSlot, Qt::UniqueConnection);
    }
}

void CommunicationDisplay::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (_system)
        disconnect(_system, nullptr, this, nullptr);
}

void CommunicationDisplay::_deviceCommunicationCommandLineSlot(bool recv_not_send, QString data) {
    if (_ui->_CommandLineHold->isChecked() || _ui->_OnlyCustom->isChecked())
        return;
    append(_ui->_CommandLineText, recv_not_send, data);
}

void CommunicationDisplay::_deviceCommunicationMonitoringLineSlot(bool recv_not_send, QString data) {
    if (_ui->_MonitoringLineHold->isChecked())
        return;
    append(_ui->_MonitoringLineText, recv_not_send, data);
}

void CommunicationDisplay::_sendCustomCommand() {
    QMessageBox::warning(this, QStringLiteral("Sorry"), QStringLiteral("Sorry, custom commands are not yet implemented"));
}

void CommunicationDisplay::_toggleCommandOrMonitoringView() {
    _ui->_Pages->setCurrentIndex(_ui->_Pages->currentIndex() == 0 ? 1 : 0);
}

} // namespace mirel
