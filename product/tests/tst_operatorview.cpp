// What the operator sees of set points, levels and the window itself, with
// the product window against the virtual unit on a laptop-sized X display
// (1366x768): a write the unit clips, the spin box's range, the GUI user
// level in the header, the chosen tab across a level change, and the window
// with its docks open on that screen.

#include <recordinghandler.h>
#include <velicfixture.h>

#include <mainwindow.h>
#include <sorvanduzizdevicecontrolbuilder.h>
#include <sorvanduzizuserlevelcomponent.h>
#include <systeminformationgroupbox.h>

#include <components/defaultguicomponentfactory.h>
#include <components/userlevelpasswordstore.h>
#include <mirelmain/resourcepool.h>
#include <resourcepoolvelic.h>
#include <widgets/mirelspinbox.h>

#include <QtTest>

#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>

using namespace mirel;

namespace {
QString configFile() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "Sorvan smart/mirel").fileName();
}

// The product window as the program composes it, connected to a virtual
// unit (factory-unlocked, so the I-set group shows at every level) playing
// a "Kimbel 1030", which has the most pages.
struct ProductWindow {
    ProductWindow() : unit(QString(), {QStringLiteral("--unlocked")}) {}

    bool start() {
        if (!unit.isReady())
            return false;
        unit.control(QStringLiteral("pause"));
        unit.control(QStringLiteral("set system-model \"Kimbel 1030\""));
        window = std::make_unique<MainWindow>();
        if (!QTest::qWaitFor([&] { return window->isVisible(); }, 5000))
            return false;
        builder = qobject_cast<SorvanDuzizDeviceControlBuilder*>(
            window->componentFactory()->component(DefaultGuiComponentFactory::DeviceControlBuilderId));
        userlevel = qobject_cast<SorvanDuzizUserlevelComponent*>(
            window->resourcePool()->resource(MainWindow::UserlevelComponentResourceId));
        VelicSystem* system = velicSystem(window->resourcePool());
        return builder && userlevel && system && connectTo(system, unit) &&
               QTest::qWaitFor([&] { return builder->currentModel() == "Kimbel 1030" && !builder->isBuilding(); },
                               10000);
    }
    template <class T> T* find(const QString& name) const { return window->findChild<T*>(name); }
    QTabWidget* tabs() const { return find<QTabWidget>(QStringLiteral("_BottomTabWidget")); }
    bool showTab(const QString& title) {
        for (int i = 0; tabs() && i < tabs()->count(); ++i) {
            if (tabs()->tabText(i) == title) {
                tabs()->setCurrentIndex(i);
                return true;
            }
        }
        return false;
    }
    void setUserlevel(int level) {
        UserlevelPasswordStore store;
        store.savePassword(2, QStringLiteral("lantern"));
        store.savePassword(3, QStringLiteral("51Morvane37"));
        QMetaObject::invokeMethod(userlevel, "_dialogActivateUserlevelRequested", Q_ARG(int, level));
    }

    VirtualUnit unit;
    std::unique_ptr<MainWindow> window;
    QPointer<SorvanDuzizDeviceControlBuilder> builder;
    QPointer<SorvanDuzizUserlevelComponent> userlevel;
};

void screenshot(QWidget* window, const QString& name) {
    QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/operatorview-" + name + ".png"));
}

// Whether `widget` lies wholly inside `area` (global coordinates).
bool inside(QWidget* widget, const QRect& area) {
    return area.contains(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}
} // namespace

class TestOperatorView : public QObject {
    Q_OBJECT
private slots:
    void init();
    void clippedWriteShowsNoticeAndWarning();
    void userlevelInTheHeader();
    void levelChangeKeepsTabAndReport();
    void fitsALaptopScreenWithDocksOpen();
};

void TestOperatorView::init() { QFile::remove(configFile()); }

void TestOperatorView::clippedWriteShowsNoticeAndWarning() {
    RecordingDispatcher log;
    ProductWindow product;
    QVERIFY(product.start());
    auto* iset = product.find<MirelSpinBox>("_IsetSpinbox");
    QVERIFY(iset);
    QTRY_COMPARE_WITH_TIMEOUT(iset->value(), 1500, 5000);
    // The form allows 0..5000 mA, the model says the unit keeps 0..3000.
    QCOMPARE(iset->minimum(), 0);
    QCOMPARE(iset->maximum(), 3000);
    QSignalSpy written(iset, qOverload<int>(&QSpinBox::valueChanged));
    auto* editor = iset->findChild<QLineEdit*>();
    QVERIFY(editor);

    // This unit keeps less than the model allows.
    QCOMPARE(product.unit.control("limit laser:i-set 0 2000"), QString("ok"));
    product.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(product.window.get()));
    iset->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, "2500");
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(product.unit.waitForTrace("cmd (param-set! 'laser:i-set 2500)"));
    QTRY_COMPARE_WITH_TIMEOUT(iset->deviceNotice(), QString("clipped to 2000 mA by the unit"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(iset->value(), 2000, 5000);
    auto* notice = iset->findChild<QLabel*>("MirelSpinboxNotice");
    QVERIFY(notice && notice->isVisible());
    screenshot(notice, "clipped-notice");
    // The notice is a window of its own, just below the spin box.
    screenshot(product.window.get(), "clipped");
    // Only the operator's number went out: the kept value came in silently.
    QCOMPARE(written.count(), 1);
    QCOMPARE(written.first().at(0).toInt(), 2500);
    QCOMPARE(product.unit.traceMatching("(param-set! 'laser:i-set ").size(), 1);

    bool recorded = false;
    for (const LogMessage& record : log.handler->records) {
        if (record.title() == "'laser:i-set' clipped to 2000 mA by the unit")
            recorded = record.level() == LogMessage::Warning && !record.isInternal();
    }
    QVERIFY2(recorded, qPrintable(log.handler->titles().join('\n')));
    // The notice is short-lived.
    QTRY_VERIFY_WITH_TIMEOUT(iset->deviceNotice().isEmpty(), 2 * MirelSpinBox::kNoticeMs);

    // A number beyond the range cannot be typed: nothing is written.
    iset->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, "99999");
    QVERIFY(editor->text().remove(" mA").toInt() <= 3000);
    QTest::keyClick(editor, Qt::Key_Escape);
    QTest::qWait(300);
    QCOMPARE(product.unit.traceMatching("(param-set! 'laser:i-set 99999").size(), 0);
    product.window->close();
}

void TestOperatorView::userlevelInTheHeader() {
    RecordingDispatcher log;
    ProductWindow product;
    QVERIFY(product.start());
    QLabel* label = product.window->userlevelLabel();
    QVERIFY(label && label->isVisible());
    QCOMPARE(label->text(), QString("User"));
    const QStringList names = {"User", "Service", "SuperUser"};
    for (int level : {2, 3, 1, 3}) {
        product.setUserlevel(level);
        QCOMPARE(product.userlevel->userlevel(), level);
        QCOMPARE(label->text(), names.at(level - 1));
        QVERIFY(inside(label, QRect(product.window->mapToGlobal(QPoint(0, 0)), product.window->size())));
    }
    product.window->close();
}

void TestOperatorView::levelChangeKeepsTabAndReport() {
    RecordingDispatcher log;
    ProductWindow product;
    QVERIFY(product.start());
    QVERIFY(product.showTab("Micro Mover"));
    product.setUserlevel(2);
    QTRY_VERIFY(!product.builder->isBuilding());
    QCOMPARE(product.builder->currentTab(), QString("Micro Mover"));

    // A report collected on the Service page goes with the operator to the
    // Superuser page.
    QVERIFY(product.showTab("Service"));
    auto* report = product.find<SystemInformationGroupBox>("_SystemInformationGroupBox");
    QVERIFY(report);
    report->textArea()->setPlainText("collected report");
    product.setUserlevel(3);
    QTRY_VERIFY(!product.builder->isBuilding());
    QVERIFY(product.builder->currentTab() != "Service"); // gone at this level
    QVERIFY(product.showTab("Superuser"));
    report = product.find<SystemInformationGroupBox>("_SystemInformationGroupBox");
    QVERIFY(report);
    QTRY_VERIFY(report->isVisible());
    QCOMPARE(report->textArea()->toPlainText(), QString("collected report"));

    // Back to User: no page for the report, the tab falls back.
    QVERIFY(product.showTab("System Info"));
    product.setUserlevel(1);
    QTRY_VERIFY(!product.builder->isBuilding());
    QCOMPARE(product.builder->currentTab(), QString("System Info"));
    QVERIFY(!product.find<SystemInformationGroupBox>("_SystemInformationGroupBox"));
    product.window->close();
}

void TestOperatorView::fitsALaptopScreenWithDocksOpen() {
    RecordingDispatcher log;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.width() <= 1366 && screen.height() <= 768,
             qPrintable(QString("%1x%2").arg(screen.width()).arg(screen.height())));
    {
        QSettings seed(configFile(), QSettings::IniFormat);
        seed.setValue("MainWindow/LogDockWidgetShown", true);
        seed.setValue("MainWindow/CommunicationDockWidgetShown", true);
    }
    ProductWindow product;
    QVERIFY(product.start());
    product.setUserlevel(3); // the most pages and groups
    QTRY_VERIFY(!product.builder->isBuilding());
    MainWindow* window = product.window.get();
    auto* log_dock = window->findChild<QDockWidget*>("LogDockWidget");
    auto* communication_dock = window->findChild<QDockWidget*>("CommunicationDockWidget");
    QVERIFY(log_dock && log_dock->isVisible());
    QVERIFY(communication_dock && communication_dock->isVisible());

    // Small enough for any laptop, docks open, on every page.
    for (int i = 0; i < product.tabs()->count(); ++i) {
        product.tabs()->setCurrentIndex(i);
        QTest::qWait(50);
        const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
        qInfo("minimum size with docks open on '%s': %dx%d", qPrintable(product.tabs()->tabText(i)), minimum.width(),
              minimum.height());
        QVERIFY2(minimum.width() <= 1024 && minimum.height() <= 700,
                 qPrintable(QString("%1x%2 on %3").arg(minimum.width()).arg(minimum.height())
                                .arg(product.tabs()->tabText(i))));
        screenshot(window, "docks-" + product.tabs()->tabText(i).replace(' ', '-'));
    }

    // On the 1366x768 screen, nothing leaves it and the docks get room.
    QVERIFY(product.showTab("System Info"));
    QTest::qWait(400);
    const QRect frame = window->frameGeometry();
    QVERIFY2(screen.contains(frame), qPrintable(QString("frame %1,%2 %3x%4")
                                                    .arg(frame.x()).arg(frame.y())
                                                    .arg(frame.width()).arg(frame.height())));
    QVERIFY(inside(window->statusBar(), screen));
    QVERIFY(inside(log_dock, screen));
    QVERIFY(inside(communication_dock, screen));
    QVERIFY2(log_dock->height() >= 120, qPrintable(QString::number(log_dock->height())));
    QVERIFY2(communication_dock->height() >= 120, qPrintable(QString::number(communication_dock->height())));
    screenshot(window, "1366x768-docks");

    // The whole screen without docks, the pages take the room: they fill the area
    // they scroll in, which grows with the window.
    auto* scroll = product.find<QScrollArea>("_DeviceControlScrollArea");
    const int scroll_height = scroll->height();
    log_dock->hide();
    communication_dock->hide();
    window->setGeometry(screen); // as maximised (the virtual display has no window manager)
    QTest::qWait(600);
    QVERIFY(scroll->height() > scroll_height);
    QWidget* area = window->centralDeviceControlArea();
    QCOMPARE(area->size(), scroll->viewport()->size());
    QVERIFY2(product.builder->interfacePage()->height() >= area->height() - 30,
             qPrintable(QString("%1 of %2").arg(product.builder->interfacePage()->height()).arg(area->height())));
    screenshot(window, "1366x768");
    window->close();
}

QTEST_MAIN(TestOperatorView)
#include "tst_operatorview.moc"
