#include "defaultmainwindowsettingsguicomponent.h"

#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>

#include <QMainWindow>
#include <QScreen>

namespace mirel {

namespace {
const QString geometryKey = QStringLiteral("MainWindow/Geometry");
// What a window manager adds around a window, at most: borders and a title bar.
const QSize kFrameAllowance(16, 40);
} // namespace

DefaultMainWindowSettingsGuiComponent::DefaultMainWindowSettingsGuiComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob | CloseJob) {}

bool DefaultMainWindowSettingsGuiComponent::resourcesPresent(bool report) const {
    if (!checkPool(report))
        return false;
    const bool settings = pool()->checkMainSettings(componentName(), report);
    const bool window = pool()->checkMainWindow(componentName(), report);
    return settings && window;
}

bool DefaultMainWindowSettingsGuiComponent::canSetup(bool report) { return resourcesPresent(report); }

bool DefaultMainWindowSettingsGuiComponent::canClose(bool report) { return resourcesPresent(report); }

void DefaultMainWindowSettingsGuiComponent::setup() {
    QMainWindow* window = pool()->mainWindowOrFail();
    if (window->restoreGeometry(pool()->mainSettingsOrFail()->value(geometryKey).toByteArray()))
        return; // kept within the screen by the restore itself
    // The first start: the window's own size, as far as the screen has room
    // for it with a title bar and a task bar.
    QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize room = available.size() - QSize(kFrameAllowance.width(), kFrameAllowance.height());
    if (window->width() <= room.width() && window->height() <= room.height())
        return;
    window->resize(window->size().boundedTo(room).expandedTo(window->minimumSizeHint().boundedTo(room)));
    window->move(available.left() + (available.width() - window->width() - kFrameAllowance.width()) / 2,
                 available.top());
}

void DefaultMainWindowSettingsGuiComponent::close() {
    pool()->mainSettingsOrFail()->setValue(geometryKey, pool()->mainWindowOrFail()->saveGeometry());
}

} // namespace mirel
