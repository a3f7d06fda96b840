#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

namespace Ui {
class InterfacePage;
} // namespace Ui

namespace mirel {
class MirelObjectIntegrationHandler;
class ResourcePool;
class VelicIntParameter;
class VirtualRealFromIntProxy;
} // namespace mirel

// The behaviour of one Interface page: the hardware-disable gate, the power
// slider of the model, the emission and current of the old current
// interface and its I-set spin box. A child of its page, so that a rebuild
// deletes form and controller together.
class InterfacePageController : public QObject {
    Q_OBJECT
public:
    // Builds the form into `page`.
    InterfacePageController(mirel::ResourcePool* pool, QWidget* page, mirel::VelicIntParameter* laser_i,
                            mirel::VirtualRealFromIntProxy* current_percentage);
    ~InterfacePageController() override;

    Ui::InterfacePage& ui() { return *_ui; }
    // A page in the bottom tabs. It scrolls on its own where the window is
    // too low for it, so that the tallest page does not set the window's height.
    void addPage(QWidget* page, const QString& title);
    // The chosen bottom tab's title, and choosing a tab by title (when there is one).
    QString currentPage() const;
    void choosePage(const QString& title);
    QWidget* page() const;

    // The power slider as the model's flags want it.
    void configurePowerSlider(bool trim_pot, bool old_current_interface);
    // The old I-set spin box writes "laser:i".
    void bindOldIset();
    // Bound widgets enable themselves on state changes; the gate has the
    // last word.
    void watchGatedParameters(mirel::MirelObjectIntegrationHandler* handler);

public slots:
    void applyHardwareDisableGate();
    void hardwareDisabledToggled(bool disabled);
    void emissionToggledInOldMode(bool on);
    void currentPercentageParamValueChanged(double value);
    void currentPercentageWidgetValueChanged(double value);
    void oldIsetValueChanged(int value);

private:
    bool isConnected() const;

    mirel::ResourcePool* _pool;
    std::unique_ptr<Ui::InterfacePage> _ui;
    QPointer<mirel::VelicIntParameter> _laser_i;
    QPointer<mirel::VirtualRealFromIntProxy> _current_percentage;
};
