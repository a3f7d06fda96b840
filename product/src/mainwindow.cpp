#include "mainwindow.h"

#include "sorvanduzizdevicecontrolbuilder.h"
#include "sorvanduzizmainmenubuttonguicomponent.h"
#include "sorvanduzizvelicsystemguicomponent.h"
#include "sorvanduzizuserlevelcomponent.h"
#include "sorvanduzizvirtualvelicobjectscomponent.h"

#include <components/defaultwidgetintegratorguicomponent.h>

#include <components/defaultguicomponentfactory.h>
#include <dialogs/aboutdialog.h>
#include <mirelmain/defaultguicomposer.h>
#include <mirelmain/resourcepool.h>
#include <recorder/defaultrecorderguicomponent.h>

#include <widgets/mirelbistateled.h>
#include <widgets/mirellabel.h>
#include <widgets/mirellasersign.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget* parent) : mirel::MirelMainWindow(parent) {
    setWindowTitle(QStringLiteral("MIREL Sorvan smart"));
    setWindowIcon(QIcon(QStringLiteral(":/images/logo.png")));
    setObjectName(QStringLiteral("MainWindow"));
    // Installed, the licence texts live in the data folder (relative to the
    // program for a moved installation, then where it was installed).
    mirel::AboutDialog::addLicenseFolder(QCoreApplication::applicationDirPath() +
                                         QStringLiteral("/../share/control-gui/license"));
    mirel::AboutDialog::addLicenseFolder(QString::fromUtf8(CONTROL_GUI_INSTALL_DATADIR "/license"));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("_CentralWidget"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(createHeader());

    auto* body = new QHBoxLayout;
    body->setContentsMargins(10, 10, 10, 10);
    body->setSpacing(10);
    _product_panel = createProductPanel();
    body->addWidget(_product_panel);
    // The pages scroll where the window is smaller than they would like, so
    // that it fits a small screen with its docks open.
    auto* scroll = new QScrollArea(central);
    scroll->setObjectName(QStringLiteral("_DeviceControlScrollArea"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(createDeviceControlArea());
    body->addWidget(scroll, 1);
    layout->addLayout(body, 1);

    // The picture gives way when the pages would need to scroll sideways.
    central->installEventFilter(this);
    setCentralWidget(central);
    resize(1100, 720);
}

QFrame* MainWindow::createHeader() {
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("_HeaderFrame"));
    // The header shows the no-link look with its bound widgets.
    header->setProperty("FollowsLinkState", true);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 4, 14, 4);
    row->setSpacing(8);

    _main_menu_button = new QPushButton(header);
    _main_menu_button->setObjectName(QStringLiteral("_MainMenuButton"));
    _main_menu_button->setToolTip(QStringLiteral("Main menu"));
    _main_menu_button->setAccessibleName(QStringLiteral("Main menu"));
    row->addWidget(_main_menu_button);

    auto* logo = new QLabel(header);
    logo->setObjectName(QStringLiteral("_LogoLabel"));
    logo->setPixmap(QPixmap(QStringLiteral(":/images/logo.png")));
    row->addWidget(logo);

    auto* name = new QLabel(QStringLiteral("Sorvan smart"), header);
    name->setObjectName(QStringLiteral("_ProductNameLabel"));
    row->addWidget(name);
    // The logo names the product too: on a narrow window the name gives way
    // to the unit's identity and lamps.
    name->setMinimumWidth(1); // hidden rather than squeezed, see eventFilter
    header->installEventFilter(this);
    _product_name_label = name;

    _system_model_label = new QLabel(QStringLiteral("<SysModel>"), header);
    _system_model_label->setObjectName(QStringLiteral("_SystemModelLabel"));
    _system_model_label->setTextFormat(Qt::PlainText);
    _system_model_label->setToolTip(QStringLiteral("Device model"));
    row->addWidget(_system_model_label);

    auto* serial_caption = new QLabel(QStringLiteral("SN:"), header);
    serial_caption->setObjectName(QStringLiteral("_SerialNumberCaption"));
    row->addWidget(serial_caption);
    auto* serial = new MirelLabel(header);
    serial->setObjectName(QStringLiteral("_SerialNumberLabel"));
    serial->setText(QStringLiteral("---"));
    serial->setParameterName(QStringLiteral("serial-number"));
    row->addWidget(serial);

    // The GUI user level, named as the level dialog names it.
    auto* level_caption = new QLabel(QStringLiteral("Level:"), header);
    level_caption->setObjectName(QStringLiteral("_UserlevelCaption"));
    row->addWidget(level_caption);
    _userlevel_label = new QLabel(SorvanDuzizUserlevelComponent::levelName(1), header);
    _userlevel_label->setObjectName(QStringLiteral("_UserlevelLabel"));
    _userlevel_label->setToolTip(QStringLiteral("GUI user level"));
    row->addWidget(_userlevel_label);
    row->addStretch();

    auto* sign = new MirelLaserSign(header);
    sign->setObjectName(QStringLiteral("_LaserWarnSign"));
    sign->setParameterName(QStringLiteral("laser:en"));
    sign->setFixedSize(44, 38);
    // The sign tells whether the laser is on, whatever the connection.
    sign->setDisconnectedActions(WidgetBasicActions::RESET);
    row->addWidget(sign);

    struct Lamp {
        const char* name;
        const char* caption;
        const char* parameter;
        MirelLED::LedStyles on;
        MirelLED::LedStyles off;
    };
    const Lamp lamps[] = {
        {"_ModuleErrorLed", "M. Error", "VirtualBool.ModuleError", MirelLED::RedOn, MirelLED::RedOff},
        {"_ClipErrorLed", "Clip Error", "VirtualBool.ClipError", MirelLED::OrangeOn, MirelLED::OrangeOff},
        {"_LaserOnLed", "Laser on", "laser:en", MirelLED::YellowOn, MirelLED::YellowOff},
        {"_PowerLed", "Power", "VirtualBool.SystemConnection", MirelLED::GreenOn, MirelLED::GreenOff},
        {"_TempOkLed", "Temp Ok", "VirtualBool.Tec1NoError", MirelLED::GreenOn, MirelLED::GreenOff},
    };
    for (const Lamp& lamp : lamps) {
        auto* cell = new QWidget(header);
        cell->setObjectName(QString::fromLatin1(lamp.name) + QStringLiteral("Cell"));
        cell->setProperty("StyleSheetRole", QStringLiteral("HeaderLamp"));
        // The caption below its lamp: five lamps side by side fit a small screen.
        auto* line = new QVBoxLayout(cell);
        line->setContentsMargins(2, 0, 2, 0);
        line->setSpacing(1);
        auto* led = new MirelBistateLED(cell);
        led->setObjectName(QString::fromLatin1(lamp.name));
        led->setParameterName(QString::fromLatin1(lamp.parameter));
        led->setTrueStyle(lamp.on);
        led->setFalseStyle(lamp.off);
        // A lamp of an unknown state is grey, not "off".
        led->setLedStyle(MirelLED::Grey);
        led->setIntegrationFailedActions(WidgetBasicActions::DISABLE);
        led->setDisconnectedActions(WidgetBasicActions::DISABLE);
        led->setNoAccessActions(WidgetBasicActions::DISABLE);
        // The power lamp tells the link state itself: off is the truth then.
        if (QByteArray(lamp.parameter) == "VirtualBool.SystemConnection")
            led->setProperty("FollowsLinkState", false);
        line->addWidget(led, 0, Qt::AlignHCenter);
        auto* caption = new QLabel(QString::fromLatin1(lamp.caption), cell);
        caption->setObjectName(QString::fromLatin1(lamp.name) + QStringLiteral("Caption"));
        line->addWidget(caption, 0, Qt::AlignHCenter);
        row->addWidget(cell);
    }
    return header;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // On a new size, and when what the header or the pages hold changes.
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize || type == QEvent::LayoutRequest) {
        if (_product_name_label && watched == _product_name_label->parentWidget())
            fitHeader();
        else if (watched == centralWidget() || watched == _device_control_area)
            fitBody();
    }
    return mirel::MirelMainWindow::eventFilter(watched, event);
}

void MainWindow::fitHeader() {
    QWidget* header = _product_name_label->parentWidget();
    // The width the header needs with the name, whether it shows or not.
    int needed = header->sizeHint().width();
    if (_product_name_label->isHidden())
        needed += _product_name_label->sizeHint().width() + header->layout()->spacing();
    _product_name_label->setVisible(header->width() >= needed);
}

void MainWindow::fitBody() {
    if (!_product_panel || !centralWidget())
        return;
    // Room for the picture and for the pages as wide as they like to be,
    // with the body's margins and spacing (10 px each). The pages below the
    // Interface page scroll: what they like is what their contents like,
    // with room for the frames around them.
    const int kFrames = 60;
    int pages = _device_control_area->sizeHint().width();
    for (QScrollArea* scroll : _device_control_area->findChildren<QScrollArea*>()) {
        if (scroll->widget())
            pages = qMax(pages, scroll->widget()->sizeHint().width() + kFrames);
    }
    const int needed = _product_panel->sizeHint().width() + pages + 30;
    const bool show = centralWidget()->width() >= needed;
    if (show == _product_panel->isHidden()) {
        // After the layout pass that asked: a change inside it is not laid out.
        QPointer<QFrame> panel(_product_panel);
        QTimer::singleShot(0, this, [panel, show] {
            if (panel)
                panel->setVisible(show);
        });
    }
}

QFrame* MainWindow::createProductPanel() {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("_ProductPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    auto* picture = new QLabel(panel);
    picture->setObjectName(QStringLiteral("_ProductPicture"));
    picture->setPixmap(QPixmap(QStringLiteral(":/images/product_picture.png")));
    picture->setAlignment(Qt::AlignCenter);
    column->addWidget(picture);
    column->addStretch();
    return panel;
}

QFrame* MainWindow::createDeviceControlArea() {
    _device_control_area = new QFrame(this);
    _device_control_area->setObjectName(QStringLiteral("_CentralDeviceControlArea"));
    auto* column = new QVBoxLayout(_device_control_area);
    _device_control_area->installEventFilter(this); // new pages: does the picture still fit?
    // Replaced by the device pages once the device model is known.
    auto* placeholder =
        new QLabel(QStringLiteral("The device controls appear here once a unit is connected."), _device_control_area);
    placeholder->setObjectName(QStringLiteral("_DeviceControlPlaceholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    column->addWidget(placeholder);
    return _device_control_area;
}

QWidget* MainWindow::centralDeviceControlArea() const { return _device_control_area; }

void MainWindow::registerResources(mirel::ResourcePool* pool) {
    mirel::MirelMainWindow::registerResources(pool);
    pool->setResource(_main_menu_button, mirel::ResourcePool::MainMenuButtonId);
    pool->setResource(_device_control_area, mirel::ResourcePool::DeviceControlAreaId);
    pool->setResource(_system_model_label, SystemModelLabelId);
}

mirel::GuiComponentFactory* MainWindow::createGuiComponentFactory(mirel::ResourcePool* pool, QObject* parent) {
    auto* factory = new mirel::DefaultGuiComponentFactory(pool, parent);
    factory->setComponent(mirel::DefaultGuiComponentFactory::VelicSystemId,
                          new SorvanDuzizVelicSystemGuiComponent(pool, factory));
    factory->setComponent(mirel::DefaultGuiComponentFactory::ProductComponentId,
                          new SorvanDuzizVirtualVelicObjectsComponent(pool, factory));
    auto* menu = new SorvanDuzizMainMenuButtonGuiComponent(pool, factory);
    // Exit, Disconnect and Firmware Update ask first while this says the laser emits.
    menu->setEmissionParameterName(QStringLiteral("laser:en"));
    factory->setComponent(mirel::DefaultGuiComponentFactory::MainMenuButtonId, menu);
    // Binding diagnostics go to the log only.
    auto* integrator = new mirel::DefaultWidgetIntegratorGuiComponent(pool, factory);
    integrator->setReport(false);
    factory->setComponent(mirel::DefaultGuiComponentFactory::WidgetIntegratorId, integrator);
    factory->setComponent(mirel::DefaultGuiComponentFactory::DeviceControlBuilderId,
                          new SorvanDuzizDeviceControlBuilder(pool, factory));
    // This product ships no manual and raises no user level on connecting.
    factory->setComponent(mirel::DefaultGuiComponentFactory::HelpFileButtonId, nullptr);
    factory->setComponent(mirel::DefaultGuiComponentFactory::AutosetUserlevelOnConnectId, nullptr);
    // The recorder, once menu, status bar and system are there.
    factory->setComponent(RecorderComponentId, new mirel::DefaultRecorderGuiComponent(pool, factory));
    factory->insertIntoSequence(RecorderComponentId, -1);
    // The GUI's own user level, last to start, first to close; pages ask for it by resource.
    auto* userlevel = new SorvanDuzizUserlevelComponent(pool, factory);
    connect(userlevel, &SorvanDuzizUserlevelComponent::userlevelChanged, _userlevel_label,
            [label = _userlevel_label](int level) { label->setText(SorvanDuzizUserlevelComponent::levelName(level)); });
    factory->setComponent(UserlevelComponentId, userlevel);
    factory->insertIntoSequence(UserlevelComponentId, -1);
    pool->setResource(userlevel, UserlevelComponentResourceId);
    return factory;
}

mirel::GuiComposer* MainWindow::createGuiComposer(mirel::GuiComponentFactory* factory, QObject* parent) {
    return new mirel::DefaultGuiComposer(factory, parent);
}
