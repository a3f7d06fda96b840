/*
 * Shows a unit's identity in the labels of a generated form. fill() copies what the system object
 * already holds. fillFromUnit() then reads fields that are still empty from the connected unit, as
 * parameters. values() reads the nine labels back in form order.
 */
#include "velicsysteminfowidget.h"

#include "ui_velicsysteminfowidget.h"

#include <velicparameter.h>
#include <velicsystem.h>

#include <QLabel>
#include <QPointer>

namespace mirel {

VelicSystemInfoWidget::VelicSystemInfoWidget(QWidget* parent) : QWidget(parent), _ui(new Ui::VelicSystemInfoWidget) {
    // The loop runs after setupUi so it reaches every label the form created, captions included.
    _ui->setupUi(this);
    // The values are what a unit says about itself: plain text, never markup.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}

// Defaulted here, where Ui::VelicSystemInfoWidget is a complete type, because the unique_ptr must
// delete it.
VelicSystemInfoWidget::~VelicSystemInfoWidget() = default;

bool VelicSystemInfoWidget::fill(VelicSystem* system) {
    if (!system)
        return false;
    _ui->_SerialNumberValue->setText(system->serialNumber());
    _ui->_SystemModelValue->setText(system->model());
    _ui->_SystemTypeValue->setText(system->systemType());
    _ui->_SystemLabelValue->setText(system->label());
    _ui->_VelicVersionValue->setText(system->velicVersion());
    _ui->_FirmwareVersionValue->setText(system->firmwareVersion());
    _ui->_IpAddressValue->setText(system->ipAddress());
    // Only the low 16 bits are shown, the range of a port: 70000 would show as 4464.
    _ui->_CommandPortValue->setText(QString::number(system->commandPort() & 0xFFFF));
    _ui->_MonitoringPortValue->setText(QString::number(system->monitoringPort() & 0xFFFF));
    return true;
}

bool VelicSystemInfoWidget::fillFromUnit(VelicSystem* system) {
    if (!fill(system))
        return false;
    // A unit connected to (not found by a search) has told discovery nothing:
    // what it says of itself is read from it.
    const struct {
        QLabel* label;
        const char* parameter;
    } reads[] = {{_ui->_SerialNumberValue, "serial-number"},
                 {_ui->_SystemModelValue, "system-model"},
                 {_ui->_SystemTypeValue, "system-type"},
                 {_ui->_SystemLabelValue, "system-label"},
                 {_ui->_FirmwareVersionValue, "fw-ver"}};
    QPointer<VelicSystemInfoWidget> self(this);
    QPointer<VelicSystem> unit(system);
    for (const auto& read : reads) {
        // Fields that discovery already filled are kept, and nothing more is read once the unit is
        // no longer connected.
        if (!read.label->text().isEmpty() || !unit->isConnected())
            continue;
        auto* parameter = qobject_cast<VelicParameter*>(unit->findObject(QString::fromLatin1(read.parameter)));
        if (!parameter)
            continue;
        VelicRequestError error;
        const QVariant value = parameter->readValue(&error);
        // A blocking read runs other completions: the widget or the unit may be gone.
        if (!self || !unit)
            return false;
        // A negative code is a failed read and leaves the label empty; zero or a positive code
        // sets the text.
        if (error.code >= 0)
            read.label->setText(value.toString());
    }
    return true;
}

QStringList VelicSystemInfoWidget::values() const {
    return {_ui->_SerialNumberValue->text(),    _ui->_SystemModelValue->text(),
            _ui->_SystemTypeValue->text(),      _ui->_SystemLabelValue->text(),
            _ui->_VelicVersionValue->text(),    _ui->_FirmwareVersionValue->text(),
            _ui->_IpAddressValue->text(),       _ui->_CommandPortValue->text(),
            _ui->_MonitoringPortValue->text()};
}

} // namespace mirel
