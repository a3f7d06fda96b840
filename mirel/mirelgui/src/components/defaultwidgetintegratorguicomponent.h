#pragma once

#include <mirelmain/defaultguicomponent.h>

namespace mirel {

// Id 12: creates the widget integration handler, publishes it in the pool
// and binds every device-aware widget of the main window to system 0. On
// "close" the handler goes.
class DefaultWidgetIntegratorGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    DefaultWidgetIntegratorGuiComponent(ResourcePool* pool, QObject* parent = nullptr);

    bool canSetup(bool report) override;
    bool canClose(bool report) override;
    void setup() override;
    void close() override;

    // Handed to the handler: whether it reports per-widget diagnostics.
    void setReport(bool report) { _report = report; }
    bool report() const { return _report; }

private:
    bool _report = true;
};

} // namespace mirel
