#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>

namespace Ui {
class VelicSystemInfoWidget;
}

namespace mirel {

class VelicSystem;

// What discovery learnt about one unit: serial number, model, type, label,
// protocol and firmware versions, address and ports. Read-only.
class VelicSystemInfoWidget : public QWidget {
    Q_OBJECT
public:
    explicit VelicSystemInfoWidget(QWidget* parent = nullptr);
    ~VelicSystemInfoWidget() override;

    // Shows `system`'s identity; false, showing nothing new, for no system.
    bool fill(VelicSystem* system);
    // fill(), then what discovery left empty read from the connected unit
    // itself (serial number, model, type, label, firmware version).
    bool fillFromUnit(VelicSystem* system);
    // The nine values as shown, in the order of the form.
    QStringList values() const;

private:
    std::unique_ptr<Ui::VelicSystemInfoWidget> _ui;
};

} // namespace mirel
