// The device pages of the product window against the virtual unit: which
// pages and groups each model gets, the unlocked test, user levels, the
// hardware-disable gate and the micro-mover controls.

#include <modaldialogs.h>
#include <recordinghandler.h>
#include <velicfixture.h>

#include <mainwindow.h>
#include <sorvanduzizdevicecontrolbuilder.h>
#include <sorvanduzizuserlevelcomponent.h>

#include <components/defaultguicomponentfactory.h>
#include <components/userlevelpasswordstore.h>
#include <dialogs/communicationdisplay.h>
#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>
#include <resourcepoolvelic.h>
#include <velicparameter.h>
#include <widgets/mireldoublegrouphsliderspinbox.h>
#include <widgets/mirelledtogglebutton.h>

#include <QtTest>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

using namespace mirel;

namespace {
// The virtual unit plays a shipped unit unless started with this: a
// factory-unlocked one, which takes its serial number back.
const QStringList kUnlocked = {QStringLiteral("--unlocked")};

// The product window, composed as the program composes it, and the virtual
// unit playing `unit_model` (the product's when empty) as `model`, started
// with `options`.
struct ProductWindow {
    explicit ProductWindow(const QString& unit_model = QString(), const QStringList& options = QStringList())
        : unit(unit_model, options) {}

    bool start(const QString& model) {
        if (!unit.isReady())
            return false;
        unit.control(QStringLiteral("pause"));
        if (!model.isEmpty())
            unit.control(QStringLiteral("set system-model \"%1\"").arg(model));
        window = std::make_unique<MainWindow>();
        if (!QTest::qWaitFor([&] { return window->isVisible(); }, 5000))
            return false;
        builder = qobject_cast<SorvanDuzizDeviceControlBuilder*>(
            window->componentFactory()->component(mirel::DefaultGuiComponentFactory::DeviceControlBuilderId));
        userlevel = qobject_cast<SorvanDuzizUserlevelComponent*>(
            window->resourcePool()->resource(MainWindow::UserlevelComponentResourceId));
        system = velicSystem(window->resourcePool());
        return builder && userlevel && system && connectTo(system, unit);
    }

    // Waits until the pages of `model` stand.
    bool builtFor(const QString& model) {
        return QTest::qWaitFor([&] { return builder->currentModel() == model && !builder->isBuilding(); }, 10000);
    }

    QWidget* page() const { return builder->interfacePage(); }
    template <class T> T* find(const QString& name) const { return page() ? page()->findChild<T*>(name) : nullptr; }
    QStringList tabs() const {
        QStringList titles;
        if (auto* tabs = find<QTabWidget>(QStringLiteral("_BottomTabWidget"))) {
            for (int i = 0; i < tabs->count(); ++i)
                titles.append(tabs->tabText(i));
        }
        return titles;
    }
    // Whether a group is shown on its page (its tab need not be current).
    bool shown(const QString& name) const {
        QWidget* widget = find<QWidget>(name);
        return widget && !widget->isHidden();
    }
    // Raises or lowers the GUI user level as the dialog would, with the
    // level's password saved before.
    void setUserlevel(int level) {
        UserlevelPasswordStore store;
        store.savePassword(2, QStringLiteral("lantern"));
        store.savePassword(3, QStringLiteral("51Morvane37"));
        QMetaObject::invokeMethod(userlevel, "_dialogActivateUserlevelRequested", Q_ARG(int, level));
    }
    QStringList writesOf(const QString& path) {
        return unit.traceMatching(QStringLiteral("(param-set! '%1 ").arg(path));
    }

    VirtualUnit unit;
    std::unique_ptr<MainWindow> window;
    QPointer<SorvanDuzizDeviceControlBuilder> builder;
    QPointer<SorvanDuzizUserlevelComponent> userlevel;
    QPointer<VelicSystem> system;
};

// Saved beside the test program, to look at the pages in the product's style.
void screenshot(QWidget* widget, const QString& name) { widget->window()->grab().save(name + ".png"); }

void showTab(ProductWindow& product, const QString& title) {
    auto* tabs = product.find<QTabWidget>(QStringLiteral("_BottomTabWidget"));
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        if (tabs->tabText(i) == title)
            tabs->setCurrentIndex(i);
    }
}
} // namespace

class TestSorvanDuzizDeviceControlBuilder : public QObject {
    Q_OBJECT
private slots:
    void init();
    void modelTable();
    void pagesFollowTheModel_data();
    void pagesFollowTheModel();
    void unknownModelLeavesThePages();
    void hostileModelIsNotStored_data();
    void hostileModelIsNotStored();
    void lockedUnitAndUserLevels();
    void fiveSteps_data();
    void fiveSteps();
    void hardwareDisableGatesEmission();
    void oldFirmwareIsetWritesTheCurrent();
    void unitTextIsShownAsPlainText();
    void customTelegramsFromService();
    void microMoverRefreshAndHighlight();
    void rebuildDuringRefreshWaits_data();
    void rebuildDuringRefreshWaits();
};

void TestSorvanDuzizDeviceControlBuilder::init() {
    QSettings(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "Sorvan smart/mirel").clear();
}

void TestSorvanDuzizDeviceControlBuilder::modelTable() {
    using B = SorvanDuzizDeviceControlBuilder;
    QCOMPARE(B::modelTable().keys(),
             QStringList({"Kimbel 1030", "Kimbel 1030 eco-t", "Kimbel 1064", "Pelgra 1560", "Pelgra 1560 THz",
                          "Pelgra 1560 VAR", "Pelgra 1560 [old]", "Pelgra 780", "Tansor 1030", "Tansor 1030-400 eco-t"}));
    QCOMPARE(B::flagsOf("Pelgra 1560 VAR"), B::Tec2Group | B::OvershootGroup | B::TrimPotSlider);
    QCOMPARE(B::flagsOf("Kimbel 1030"), B::UndershootGroup | B::MicroMoverPage | B::TrimPotSlider);
    QCOMPARE(B::flagsOf("Pelgra 1560 [old]"), B::OvershootGroup | B::OldCurrentInterface);
    QCOMPARE(B::flagsOf("Uninitialized"), 0);
    QCOMPARE(B::flagsOf(""), 0);
}

void TestSorvanDuzizDeviceControlBuilder::pagesFollowTheModel_data() {
    QTest::addColumn<QString>("model"); // set on the unit; "old firmware": the unit has no "system-model"
    QTest::addColumn<QString>("built");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<bool>("tec2");
    QTest::addColumn<QString>("sliderTitle");
    QTest::addColumn<double>("sliderMin");
    QTest::addColumn<double>("sliderMax");
    QTest::addColumn<bool>("overshoot");
    QTest::addColumn<bool>("undershoot");
    QTest::addColumn<bool>("isetGroup");
    QTest::addColumn<bool>("oldIsetGroup");

    // A factory-unlocked unit takes its serial number back: Firmware
    // Settings, and the groups of raised users.
    const QStringList plain = {"System Info", "Firmware Settings"};
    const QStringList mover = {"System Info", "Micro Mover", "Firmware Settings"};
    const QString trimpot = "Switchbox Trimpot Position";
    QTest::newRow("Pelgra 1560") << "Pelgra 1560" << "Pelgra 1560" << plain << false << trimpot << 0.0 << 10.0 << true
                                 << false << true << false;
    QTest::newRow("Pelgra 1560 VAR") << "Pelgra 1560 VAR" << "Pelgra 1560 VAR" << plain << true << trimpot << 0.0 << 10.0
                                     << true << false << true << false;
    QTest::newRow("Pelgra 1560 THz") << "Pelgra 1560 THz" << "Pelgra 1560 THz" << plain << false << trimpot << 0.0
                                     << 10.0 << true << true << true << false;
    QTest::newRow("Kimbel 1030") << "Kimbel 1030" << "Kimbel 1030" << mover << false << trimpot << 0.0 << 10.0 << false
                                 << true << true << false;
    QTest::newRow("Tansor 1030-400 eco-t") << "Tansor 1030-400 eco-t" << "Tansor 1030-400 eco-t" << mover << false
                                           << trimpot << 0.0 << 10.0 << false << true << true << false;
    QTest::newRow("old firmware") << "old firmware" << "Pelgra 1560 [old]" << plain << false << "Pump Power" << 90.0
                                  << 110.0 << true << false << false << true;
}

void TestSorvanDuzizDeviceControlBuilder::pagesFollowTheModel() {
    QFETCH(QString, model);
    QFETCH(QString, built);
    QFETCH(QStringList, tabs);
    QFETCH(bool, tec2);
    QFETCH(QString, sliderTitle);
    QFETCH(double, sliderMin);
    QFETCH(double, sliderMax);
    QFETCH(bool, overshoot);
    QFETCH(bool, undershoot);
    QFETCH(bool, isetGroup);
    QFETCH(bool, oldIsetGroup);

    RecordingDispatcher log;
    QTemporaryDir dir;
    const bool old = model == "old firmware";
    const QString unit_model =
        old ? writeProductModelVariant(dir, "old.xml", {{R"(<param name="system-model".*?</param>)", ""}}) : QString();
    ProductWindow product(unit_model, kUnlocked);
    QVERIFY(product.start(old ? QString() : model));
    QVERIFY(product.builtFor(built));

    QCOMPARE(product.window->systemModelLabel()->text(), built);
    QVERIFY(product.builder->isUnlocked());
    QCOMPARE(product.tabs(), tabs);
    QCOMPARE(product.shown("_Tec2GroupBox"), tec2);
    auto* slider = product.find<MirelDoubleGroupHSliderSpinbox>("_PumpPowerSlider");
    QCOMPARE(slider->title(), sliderTitle);
    QCOMPARE(slider->minValue(), sliderMin);
    QCOMPARE(slider->maxValue(), sliderMax);
    QCOMPARE(product.shown("_OvershootGroupBox"), overshoot);
    QCOMPARE(product.shown("_UndershootGroupBox"), undershoot);
    QCOMPARE(product.shown("_IsetGroupBox"), isetGroup);
    QCOMPARE(product.shown("_IsetDepreciatedGroupBox"), oldIsetGroup);
    QVERIFY(product.shown("_PhotodiodeMonitorGroupBox"));

    // The model box lists every model, in the table's order, by name.
    auto* models = product.find<QComboBox>("_DeviceModelComboBox");
    QCOMPARE(models->count(), SorvanDuzizDeviceControlBuilder::modelTable().size());
    QCOMPARE(models->itemText(3), QString("Pelgra 1560"));
    QCOMPARE(models->itemData(3).toString(), QString("Pelgra 1560"));
    // It shows the unit's model, and nothing for a unit that has none.
    QTRY_COMPARE_WITH_TIMEOUT(models->currentText(), old ? QString() : model, 5000);
    // Production data groups wait for "Enable Writeaccess".
    QVERIFY(!product.find<QGroupBox>("_SerialNumberGroupBox")->isEnabled());
    product.find<QPushButton>("_WriteAccessEnableButton")->setChecked(true);
    QVERIFY(product.find<QGroupBox>("_SerialNumberGroupBox")->isEnabled());

    // The bound values arrive: the pump diode temperature in degrees, from
    // the unit's tenths (about 250 at ambient: 25.0, never 2.5 or 250).
    showTab(product, "System Info");
    QTRY_VERIFY_WITH_TIMEOUT(!product.find<QLabel>("_PumpDiodeLabel")->text().isEmpty(), 5000);
    const int tenths = product.unit.control("get tec1:temp").toInt(); // paused: it stays
    QVERIFY2(qAbs(tenths - 250) <= 3, qPrintable(QString::number(tenths)));
    QTRY_COMPARE_WITH_TIMEOUT(product.find<QLabel>("_PumpDiodeLabel")->text().section(' ', 0, 0).toDouble(),
                              tenths / 10.0, 5000);
    if (QTest::currentDataTag() == QString("Kimbel 1030") || old) {
        for (const QString& title : tabs) {
            showTab(product, title);
            QTest::qWait(300);
            screenshot(product.page(), QString("device-pages-%1-%2").arg(old ? "old" : "kimbel", title).replace(' ', '-'));
        }
    }
    product.window->close();
}

void TestSorvanDuzizDeviceControlBuilder::unknownModelLeavesThePages() {
    RecordingDispatcher log;
    ProductWindow product;
    QVERIFY(product.start("Pelgra 1560 VAR"));
    QVERIFY(product.builtFor("Pelgra 1560 VAR"));
    QPointer<QWidget> page = product.page();

    // A model the table does not know: the pages stay as they are.
    QVERIFY(!product.builder->buildDeviceControl(product.builder->deviceControlArea(), "Pelgra 9999"));
    QCOMPARE(product.page(), page.data());
    QVERIFY(page);
    QVERIFY(product.shown("_Tec2GroupBox"));
    product.window->close();
}

void TestSorvanDuzizDeviceControlBuilder::hostileModelIsNotStored_data() {
    QTest::addColumn<QString>("literal"); // as set on the unit
    QTest::newRow("250 kB") << QString("\"%1\"").arg(QString(250000, 'A'));
    QTest::newRow("65 characters") << QString("\"%1\"").arg(QString(65, 'B'));
    QTest::newRow("two lines") << QString("\"Pelgra\\n1560\"");
}

void TestSorvanDuzizDeviceControlBuilder::hostileModelIsNotStored() {
    QFETCH(QString, literal);
    RecordingDispatcher log;
    ProductWindow product;
    QVERIFY(product.start("Pelgra 1560"));
    QVERIFY(product.builtFor("Pelgra 1560"));
    MirelSettings* settings = product.window->resourcePool()->mainSettings();
    QCOMPARE(settings->value("DeviceControlBuild/LastModel").toString(), QString("Pelgra 1560"));

    // The unit changes its model while the link is down; then it is back.
    QSignalSpy linkToggled(product.system.data(), &VelicSystem::connectedToggled);
    QVERIFY(product.system->disconnectSync());
    QTRY_VERIFY_WITH_TIMEOUT(!linkToggled.isEmpty() && !linkToggled.last().at(0).toBool(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!product.system->isConnected() && !product.system->isConnecting(), 5000);
    QTRY_VERIFY(!product.builder->isBuilding());
    QCOMPARE(product.unit.control(QString("set system-model %1").arg(literal)), QString("ok"));
    QTest::qWait(100);
    QVERIFY(connectTo(product.system, product.unit));
    QTRY_VERIFY_WITH_TIMEOUT(log.handler->titles().contains("The device reported an invalid system model"), 10000);
    QCOMPARE(settings->value("DeviceControlBuild/LastModel").toString(), QString("Pelgra 1560"));
    QCOMPARE(product.builder->currentModel(), QString("Pelgra 1560"));
    QCOMPARE(product.window->systemModelLabel()->text(), QString("Pelgra 1560"));
    const int at = log.handler->titles().indexOf("The device reported an invalid system model");
    QVERIFY(log.handler->records.at(at).message().size() < 100);
    product.window->close();

    // A stored name that is none (written by an older program) is dropped at start-up.
    settings = nullptr;
    {
        MirelSettings stored("mirel");
        stored.setValue("DeviceControlBuild/LastModel", QString(1000, 'C'));
    }
    ProductWindow again;
    QVERIFY(again.start("Pelgra 780"));
    QVERIFY(again.builtFor("Pelgra 780"));
    QCOMPARE(again.window->resourcePool()->mainSettings()->value("DeviceControlBuild/LastModel").toString(),
             QString("Pelgra 780"));
    again.window->close();
}

void TestSorvanDuzizDeviceControlBuilder::lockedUnitAndUserLevels() {
    RecordingDispatcher log;
    ProductWindow product; // a shipped unit: it refuses its serial number back
    QVERIFY(product.start("Kimbel 1030"));
    QVERIFY(product.builtFor("Kimbel 1030"));

    // The header names the unit.
    QTRY_COMPARE_WITH_TIMEOUT(product.window->findChild<QLabel*>("_SerialNumberLabel")->text(), QString("VU-0001"), 5000);

    // Level 1 on a locked unit: no production data, no raised groups.
    QVERIFY(!product.builder->isUnlocked());
    QCOMPARE(product.tabs(), QStringList({"System Info", "Micro Mover"}));
    QCOMPARE(product.builder->microMoverTable()->rowCount(), 2);
    QVERIFY(!product.shown("_IsetGroupBox"));
    QVERIFY(!product.shown("_PhotodiodeMonitorGroupBox"));
    // The refused write-back is the test's answer, not an error to report.
    QVERIFY(product.unit.waitForTrace("(param-set! 'serial-number \"VU-0001\")"));
    for (const LogMessage& record : log.handler->records) {
        if (record.title().contains("serial-number"))
            QVERIFY2(record.level() == LogMessage::Debug, qPrintable(record.title()));
    }

    product.setUserlevel(2);
    QTRY_COMPARE(product.tabs(), QStringList({"System Info", "Micro Mover", "Service"}));
    QVERIFY(product.shown("_IsetGroupBox"));
    QVERIFY(product.shown("_PhotodiodeMonitorGroupBox"));
    QVERIFY(product.page()->findChild<QGroupBox*>("_SystemInformationGroupBox"));

    // Superuser is unlocked whatever the unit says.
    product.setUserlevel(3);
    QTRY_COMPARE(product.tabs(), QStringList({"System Info", "Micro Mover", "Firmware Settings", "Superuser"}));
    QVERIFY(product.builder->isUnlocked());
    QCOMPARE(product.builder->microMoverTable()->rowCount(), 3);
    showTab(product, "Superuser");
    QTest::qWait(300);
    screenshot(product.page(), "device-pages-kimbel-Superuser");

    // Sweep: 52, then 0, one every period.
    product.builder->setSweepInterval(200);
    product.unit.clearTrace();
    product.find<QPushButton>("_SweepButton")->click();
    QVERIFY(product.builder->isSweeping());
    QVERIFY(product.unit.waitForTrace("(param-set! 'stepper:pos 0)"));
    QCOMPARE(product.writesOf("stepper:pos").first(), product.unit.traceMatching("(param-set! 'stepper:pos 52)").first());

    // Back to level 1: Superuser goes, and its sweep with it.
    product.setUserlevel(1);
    QTRY_COMPARE(product.tabs(), QStringList({"System Info", "Micro Mover"}));
    QVERIFY(!product.builder->isSweeping());
    QVERIFY(!product.shown("_IsetGroupBox"));
    QVERIFY(!product.shown("_PhotodiodeMonitorGroupBox"));
    product.unit.clearTrace();
    QTest::qWait(600);
    QCOMPARE(product.writesOf("stepper:pos"), QStringList());
    product.window->close();
}

void TestSorvanDuzizDeviceControlBuilder::fiveSteps_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("written"); // empty: nothing written
    QTest::newRow("47 moves to 52") << 47 << "52";
    QTest::newRow("48 stays") << 48 << "";
    QTest::newRow("0 moves to 5") << 0 << "5";
}

void TestSorvanDuzizDeviceControlBuilder::fiveSteps() {
    QFETCH(int, position);
    QFETCH(QString, written);
    RecordingDispatcher log;
    ProductWindow product;
    QVERIFY(product.start("Kimbel 1030"));
    QVERIFY(product.builtFor("Kimbel 1030"));
    product.setUserlevel(3);
    QTRY_VERIFY(product.tabs().contains("Superuser"));

    product.unit.control(QString("set stepper:pos %1").arg(position));
    product.unit.clearTrace();
    product.find<QPushButton>("_FiveStepsButton")->click();
    QVERIFY(product.unit.waitForTrace("(param-ref 'stepper:pos)"));
    QCOMPARE(product.writesOf("stepper:pos"),
             written.isEmpty() ? QStringList() : product.unit.traceMatching("(param-set! 'stepper:pos " + written + ")"));
    QCOMPARE(product.writesOf("stepper:pos").size(), written.isEmpty() ? 0 : 1);

    // Goto counts from 1.
    product.unit.clearTrace();
    product.find<QSpinBox>("_GotoPositionSpinbox")->setValue(10);
    product.find<QPushButton>("_GotoPositionButton")->click();
    QCOMPARE(product.writesOf("stepper:pos").size(), 1);
    QVERIFY(product.writesOf("stepper:pos").first().contains("(param-set! 'stepper:pos 9)"));
    product.window->close();
}

void TestSorvanDuzizDeviceControlBuilder::hardwareDisableGatesEmission() {
    RecordingDispatcher log;
    ProductWindow product(QString(), kUnlocked);
    product.unit.control("set hw-input-dis #f");
    QVERIFY(product.start("Pelgra 1560"));
    QVERIFY(product.builtFor("Pelgra 1560"));
    // Found again after each connection change: a change of the unlocked
    // flag rebuilds the pages.
    const auto emission = [&] { return product.find<QWidget>("_EmissionButton"); };
    const auto slider = [&] { return product.find<QWidget>("_PumpPowerSlider"); };
    const auto hardware = [&] { return product.find<MirelLedToggleButton>("_HardwareDisableButton"); };

    // Hardware inputs active: emission and power are the hardware's.
    QTRY_VERIFY(hardware()->isEnabled());
    QTest::qWait(300);
    QVERIFY(!hardware()->isChecked());
    QVERIFY(!emission()->isEnabled());
    QVERIFY(!slider()->isEnabled());

    // A click the unit refuses (emission is on at the hardware) never opens
    // the laser to the GUI, not even while the switch still shows the click.
    product.unit.control("set laser:hw-laser-on #t");
    bool opened = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] { opened = opened || emission()->isEnabled() || slider()->isEnabled(); });
    watch.start(1);
    QStringList shown;
    answerNextBox(&shown);
    hardware()->click();
    QTRY_COMPARE(shown.value(0), QString("Laser emission still active"));
    QTRY_VERIFY_WITH_TIMEOUT(!hardware()->isChecked(), 5000);
    QTest::qWait(100);
    watch.stop();
    QVERIFY(!opened);
    QVERIFY(product.writesOf("hw-input-dis").isEmpty());
    product.unit.control("set laser:hw-laser-on #f");

    // Inputs disabled on the unit: the GUI may switch the laser.
    product.unit.control("set hw-input-dis #t");
    QTRY_VERIFY_WITH_TIMEOUT(hardware()->isChecked(), 5000);
    QTRY_VERIFY(emission()->isEnabled());
    QVERIFY(slider()->isEnabled());

    // Disconnected: nothing to operate. The SDK knows of the drop before the
    // window has handled it: wait for the window's own notice.
    QSignalSpy linkToggled(product.system.data(), &VelicSystem::connectedToggled);
    product.unit.control("drop cmd");
    product.unit.control("drop mon");
    QTRY_VERIFY_WITH_TIMEOUT(!linkToggled.isEmpty() && !linkToggled.last().at(0).toBool(), 5000);
    QVERIFY(!product.system->isConnected());
    QTRY_VERIFY(!product.builder->isBuilding());
    QVERIFY(!emission()->isEnabled());
    QVERIFY(!slider()->isEnabled());

    // Back with the inputs active again: the widgets' own state handling
    // (read-write enables) never re-enables emission or power.
    product.unit.control("set hw-input-dis #f");
    QVERIFY(connectTo(product.system, product.unit));
    QTRY_VERIFY_WITH_TIMEOUT(product.builder->isUnlocked() && hardware()->isEnabled(), 5000);
    QTRY_VERIFY(!hardware()->isChecked());
    QTest::qWait(500);
    QVERIFY(product.find<QWidget>("_OvershootGroupBox"));
    QVERIFY(!emission()->isEnabled());
    QVERIFY(!slider()->isEnabled());
    product.window->close();
}

void TestSorvanDuzizDeviceControlBuilder::oldFirmwareIsetWritesTheCurrent() {
    // Old firmware: no "system-model", and "laser:i" is the current the
    // operator sets.
    RecordingDispatcher log;
    QTemporaryDir dir;
    const QString old_model = writeProductModelVariant(
        dir, "old.xml",
        {{R"(<param name="system-model".*?</param>)", ""},
         {R"(<param name="i" type="INTEGER" mode="readonly">(\s*<description>Laser current))",
          R"(<param name="i" type="INTEGER" mode="readwrite">\1)"}});
    ProductWindow product(old_model, kUnlocked); // raised groups for an unlocked unit
    product.unit.control("set hw-input-dis #t");
    product.unit.control("set laser:i 1000");
    QVERIFY(product.start(QString()));
    QVERIFY(product.builtFor("Pelgra 1560 [old]"));
    QVERIFY(product.shown("_IsetDepreciatedGroupBox"));
    auto* iset = product.find<QSpinBox>("_IsetDepreciatedSpinbox");
    QVERIFY(iset);
    // Inputs disabled on the unit: the old I set is operable like emission.
    QTRY_VERIFY_WITH_TIMEOUT(product.find<QWidget>("_EmissionButton")->isEnabled(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(iset->isEnabled(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(iset->value(), 1000, 5000);

    iset->setValue(1234);
    QTRY_VERIFY_WITH_TIMEOUT(!product.writesOf("laser:i").filter("1234").isEmpty(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(product.unit.control("get laser:i"), QString("1234"), 5000);
    QCOMPARE(iset->value(), 1234);
    QVERIFY2(log.handler->titles().filter("IsetDepreciated").isEmpty(), qPrintable(log.handler->titles().join('\n')));

    // Inputs active again: the I set closes with emission.
    product.unit.control("set hw-input-dis #f");
    QTRY_VERIFY_WITH_TIMEOUT(!iset->isEnabled(), 5000);
    product.window->close();
}

void TestSorvanDuzizDeviceControlBuilder::unitTextIsShownAsPlainText() {
    // A hostile unit's identity: markup, a local image and a link.
    const QString serial = "<font color=red size=6>SN1</font><img src=/tmp/hostile-unit.png>";
    const QString firmware = "<h1>9.9</h1><a href=http://update.invalid>update here</a>";
    RecordingDispatcher log;
    ProductWindow product;
    QCOMPARE(product.unit.control(QString("set serial-number \"%1\"").arg(serial)), QString("ok"));
    QCOMPARE(product.unit.control(QString("set fw-ver \"%1\"").arg(firmware)), QString("ok"));
    QVERIFY(product.start("Pelgra 1560"));
    QVERIFY(product.builtFor("Pelgra 1560"));
    product.setUserlevel(2);
    QTRY_VERIFY(product.tabs().contains("Service"));

    auto* header = product.window->findChild<QLabel*>("_SerialNumberLabel");
    QTRY_COMPARE_WITH_TIMEOUT(header->text(), serial, 5000);
    showTab(product, "System Info");
    auto* firmware_label = product.find<QLabel>("_FirmwareVersionLabel");
    QTRY_COMPARE_WITH_TIMEOUT(firmware_label->text(), firmware, 5000);
    // Every label showing the unit's text shows it as characters.
    int shown = 0;
    for (QLabel* label : product.window->findChildren<QLabel*>()) {
        if (label->text().contains("SN1") || label->text().contains("9.9")) {
            ++shown;
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
        }
    }
    QVERIFY(shown >= 2);
    screenshot(product.window.get(), "hostile-unit-text");

    // The service report quotes the unit's text as characters too.
    showTab(product, "Service");
    auto* report = product.page()->findChild<QGroupBox*>("_SystemInformationGroupBox");
    QVERIFY(report);
    auto* text = report->findChild<QTextEdit*>("_SystemInformationTextEdit");
    report->findChild<QPushButton*>("_SystemInformationReloadButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(report->findChild<QPushButton*>("_SystemInformationReloadButton")->isEnabled(), 20000);
    QVERIFY(text->toPlainText().contains("'serial-number': " + serial));
    QVERIFY(text->toPlainText().contains("'fw-ver': " + firmware));
    QVERIFY(!text->toHtml().contains("<img"));
    QVERIFY(!text->toHtml().contains("<a "));
    product.window->close();
}

void TestSorvanDuzizDeviceControlBuilder::customTelegramsFromService() {
    RecordingDispatcher log;
    ProductWindow product;
    QVERIFY(product.start("Pelgra 1560"));
    QVERIFY(product.builtFor("Pelgra 1560"));
    auto* display = product.window->findChild<CommunicationDisplay*>();
    QVERIFY(display);
    auto* send = display->findChild<QPushButton*>("_SendButton");
    // "User": disabled, saying why.
    QVERIFY(!send->isEnabled());
    QCOMPARE(send->toolTip(), CommunicationDisplay::CustomCommandsNeedServiceText);
    for (const int level : {2, 3, 1, 2}) {
        product.setUserlevel(level);
        QTRY_COMPARE(send->isEnabled(), level >= 2);
        QCOMPARE(send->toolTip().isEmpty(), level >= 2);
    }
    product.window->close();
}

void TestSorvanDuzizDeviceControlBuilder::microMoverRefreshAndHighlight() {
    RecordingDispatcher log;
    // A unit without error counts per position.
    QTemporaryDir dir;
    ProductWindow product(writeProductModelVariant(dir, "no-errors-pos.xml", {{R"(<cmd name="errors-pos".*?</cmd>)", ""}}),
                          kUnlocked);
    product.unit.control("set stepper:pos 5");
    QVERIFY(product.start("Kimbel 1030"));
    QVERIFY(product.builtFor("Kimbel 1030"));
    showTab(product, "Micro Mover");
    QTableWidget* table = product.builder->microMoverTable();
    QCOMPARE(table->columnCount(), 53);

    auto* refresh = product.find<QPushButton>("_RefreshToggleButton");
    emit refresh->pressed();
    QVERIFY(!product.builder->isRefreshing());
    QVERIFY(refresh->isEnabled());
    // Unlocked: run time, starts and errors per position, as the unit counts
    // them; a failed command shows in its cell, without a box.
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(0, 0)->text(), QString("100"));
    QCOMPARE(table->item(1, 52)->text(), QString::number(12 + 52 * 3));
    QCOMPARE(table->item(2, 4)->text(), QString("<ReadError>"));

    // The unit's position is highlighted; one outside the table is not.
    product.builder->_microMoverPositionChanged(5);
    QCOMPARE(product.builder->highlightedColumn(), 5);
    QCOMPARE(table->item(0, 5)->background().color(), QColor(Qt::yellow));
    product.builder->_microMoverPositionChanged(60);
    QCOMPARE(product.builder->highlightedColumn(), 5);
    product.builder->_microMoverPositionChanged(6);
    QCOMPARE(table->item(0, 5)->background().style(), Qt::NoBrush);
    QCOMPARE(table->item(2, 6)->background().color(), QColor(Qt::yellow));
    // The picture shows the page live: the monitored values have arrived.
    QTRY_COMPARE(product.find<QLabel>("_CurrentPositionLabel")->text(), QString("6"));
    QTRY_VERIFY(product.find<QLabel>("_IactLabel")->text() != "---");
    screenshot(product.page(), "device-pages-kimbel-Micro-Mover-refreshed");
    product.window->close();
}

void TestSorvanDuzizDeviceControlBuilder::rebuildDuringRefreshWaits_data() {
    QTest::addColumn<bool>("modelChange"); // else a user level change
    QTest::addColumn<QString>("tabAfter");
    QTest::newRow("user level") << false << "Service";
    QTest::newRow("model") << true << "Firmware Settings";
}

void TestSorvanDuzizDeviceControlBuilder::rebuildDuringRefreshWaits() {
    QFETCH(bool, modelChange);
    QFETCH(QString, tabAfter);
    RecordingDispatcher log;
    ProductWindow product(QString(), kUnlocked); // Firmware Settings after the model change
    QVERIFY(product.start("Kimbel 1030"));
    QVERIFY(product.builtFor("Kimbel 1030"));
    showTab(product, "Micro Mover");
    QPointer<QTableWidget> table = product.builder->microMoverTable();

    // A level change, or the unit's model, arrives while the refresh
    // processes events.
    UserlevelPasswordStore().savePassword(2, "lantern");
    QTimer::singleShot(20, product.userlevel.data(), [&] {
        if (modelChange) {
            // As on a new connection: the model is read, and answers later.
            product.unit.control("set system-model \"Pelgra 1560 VAR\"");
            product.builder->_velicSystemConnectionToggled(true);
        } else
            product.setUserlevel(2);
    });
    emit product.find<QPushButton>("_RefreshToggleButton")->pressed();
    // The table was filled to its end, and only then rebuilt.
    QCOMPARE(product.unit.traceMatching("(exec 'counter-pos 52)").size(), 1);
    if (modelChange)
        QVERIFY(product.builtFor("Pelgra 1560 VAR"));
    QVERIFY(!table);
    QTRY_VERIFY(product.tabs().contains(tabAfter));
    QCOMPARE(product.tabs().contains("Micro Mover"), !modelChange);
    product.window->close();
}

QTEST_MAIN(TestSorvanDuzizDeviceControlBuilder)
#include "tst_sorvanduzizdevicecontrolbuilder.moc"
