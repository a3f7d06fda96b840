#pragma once

#include <mirelmain/mirelmainwindow.h>

class QFrame;
class QLabel;
class QPushButton;

// The product's main window: a header with the main menu and the unit's
// identity, the product picture and the area the device pages are built in.
class MainWindow : public mirel::MirelMainWindow {
    Q_OBJECT
public:
    // Product resources in the pool, beside the frame's ids 1 to 3.
    enum ResourceId { SystemModelLabelId = 4, UserlevelComponentResourceId = 5 };
    // Product components, beside the frame's ids 0 to 17.
    enum ComponentId { UserlevelComponentId = 18, RecorderComponentId = 20 };

    explicit MainWindow(QWidget* parent = nullptr);

    QPushButton* mainMenuButton() const { return _main_menu_button; }
    QWidget* centralDeviceControlArea() const;
    QLabel* systemModelLabel() const { return _system_model_label; }
    // The current GUI user level's name ("User", "Service", "SuperUser").
    QLabel* userlevelLabel() const { return _userlevel_label; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void registerResources(mirel::ResourcePool* pool) override;
    mirel::GuiComponentFactory* createGuiComponentFactory(mirel::ResourcePool* pool, QObject* parent) override;
    mirel::GuiComposer* createGuiComposer(mirel::GuiComponentFactory* factory, QObject* parent) override;

private:
    QFrame* createHeader();
    QFrame* createProductPanel();
    QFrame* createDeviceControlArea();
    // The product name and the picture give way on a narrow window (the
    // logo names the product, the pages matter more than its picture).
    void fitHeader();
    void fitBody();

    QPushButton* _main_menu_button = nullptr;
    QLabel* _system_model_label = nullptr;
    QLabel* _userlevel_label = nullptr;
    QLabel* _product_name_label = nullptr;
    QFrame* _product_panel = nullptr;
    QFrame* _device_control_area = nullptr;
};
