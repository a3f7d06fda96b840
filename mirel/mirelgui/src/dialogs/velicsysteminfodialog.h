#pragma once

#include <QDialog>

namespace mirel {

class VelicSystem;
class VelicSystemInfoWidget;

// "Velic System Information": the identity of one found unit, filled once
// when the dialog is made; closed with OK. Changes nothing on the unit.
class VelicSystemInfoDialog : public QDialog {
    Q_OBJECT
public:
    explicit VelicSystemInfoDialog(VelicSystem* system, QWidget* parent = nullptr);

    VelicSystemInfoWidget* infoWidget() const { return _info; }

private:
    VelicSystemInfoWidget* _info;
};

} // namespace mirel
