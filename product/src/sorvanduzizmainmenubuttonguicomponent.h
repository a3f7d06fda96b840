#pragma once

#include <components/defaultmainmenubuttonguicomponent.h>

// Id 8 of the product: the frame's main menu with the "Firmware Update" entry.
class SorvanDuzizMainMenuButtonGuiComponent : public mirel::DefaultMainMenuButtonGuiComponent {
    Q_OBJECT
public:
    SorvanDuzizMainMenuButtonGuiComponent(mirel::ResourcePool* pool, QObject* parent = nullptr);

public slots:
    void _openFirmwareUpdateDialog();

protected:
    void addProductEntries(QMenu* menu) override;
};
