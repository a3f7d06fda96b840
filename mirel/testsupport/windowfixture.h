#pragma once

#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>

#include <QMainWindow>

// A pool holding a main window and empty main settings, as components find
// them after the settings components have run.
struct WindowFixture {
    WindowFixture() : settings(new mirel::MirelSettings("mirel", &window)) {
        settings->clear();
        pool.setMainWindow(&window);
        pool.setMainSettings(settings);
    }

    QMainWindow window;
    mirel::MirelSettings* settings;
    mirel::ResourcePool pool;
};
