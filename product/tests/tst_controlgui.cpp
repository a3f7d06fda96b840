// Starts the real control-gui on the X display this test runs on (an Xvfb
// started by the test's command), waits for its main window, saves a
// screenshot and closes the window the way a window manager does. A second
// run connects to the traced virtual unit from stored settings, loses the
// unit and connects again through the main menu (driven with xdotool).
#include <virtualunit.h>

#include <algorithm>

#include <QtTest>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSettings>

#include <xcb/xcb.h>

#include <memory>

namespace {

const QString windowTitle = QStringLiteral("MIREL Sorvan smart");

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QString windowName(xcb_connection_t* c, xcb_window_t w) {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 0, 256), nullptr));
    if (!reply)
        return QString();
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

bool viewable(xcb_connection_t* c, xcb_window_t w) {
    XcbReply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The viewable top-level window with `title`, or 0.
xcb_window_t findWindow(xcb_connection_t* c, const QString& title) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (windowName(c, children[i]) == title && viewable(c, children[i]))
            return children[i];
    }
    return 0;
}

// What a window manager sends when the user clicks the close button.
void requestClose(xcb_connection_t* c, xcb_window_t w) {
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = atom(c, "WM_PROTOCOLS");
    event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

} // namespace

class TestControlGui : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void showsStyledWindowAndClosesCleanly();
    void connectsFromStoredSettingsAndSurvivesADrop();

private:
    // Starts control-gui with the settings below _config_home.
    void startGui(QProcess& gui);
    // Waits until the window has finished painting and saves it as `file`.
    QImage screenshot(xcb_window_t window, const QString& file);

    xcb_connection_t* _xcb = nullptr;
    QString _config_home;
};

void TestControlGui::initTestCase() {
    _xcb = xcb_connect(nullptr, nullptr);
    QVERIFY2(!xcb_connection_has_error(_xcb), "no X display (the test runs under xvfb-run)");
    _config_home = QStringLiteral(CONTROL_GUI_CONFIG_HOME);
    QDir(_config_home).removeRecursively();
    // The user has shown the log dock in an earlier run.
    QSettings seed(_config_home + QStringLiteral("/Ostrel/Sorvan smart/mirel.ini"), QSettings::IniFormat);
    seed.setValue(QStringLiteral("MainWindow/LogDockWidgetShown"), true);
}

void TestControlGui::cleanupTestCase() {
    if (_xcb)
        xcb_disconnect(_xcb);
}

void TestControlGui::startGui(QProcess& gui) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), _config_home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    gui.setProcessEnvironment(env);
    gui.setProcessChannelMode(QProcess::ForwardedChannels);
    gui.start(QStringLiteral(CONTROL_GUI_BINARY), QStringList());
}

QImage TestControlGui::screenshot(xcb_window_t window, const QString& file) {
    // Grab until two frames agree: the window has finished painting.
    QImage shot;
    QImage previous;
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(250);
        shot = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
        if (!shot.isNull() && shot == previous)
            break;
        previous = shot;
    }
    if (!shot.isNull() && shot.save(file, "PNG"))
        qInfo("screenshot: %s", qPrintable(file));
    return shot;
}

void TestControlGui::showsStyledWindowAndClosesCleanly() {
    QProcess gui;
    startGui(gui);
    QVERIFY2(gui.waitForStarted(10000), qPrintable(gui.errorString()));

    xcb_window_t window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = findWindow(_xcb, windowTitle)) != 0, 30000);
    const QImage shot = screenshot(window, QStringLiteral(CONTROL_GUI_SCREENSHOT));
    QVERIFY(!shot.isNull());

    // The style sheet is applied: the header band at the top is dark.
    QVERIFY2(qGray(shot.pixel(shot.width() / 2, 4)) < 80, "header not styled");

    requestClose(_xcb, window);
    QVERIFY(gui.waitForFinished(30000));
    QCOMPARE(gui.exitStatus(), QProcess::NormalExit);
    QCOMPARE(gui.exitCode(), 0);

    // Closing ran the "close" job: the window geometry and dock state were saved.
    QSettings saved(_config_home + QStringLiteral("/Ostrel/Sorvan smart/mirel.ini"), QSettings::IniFormat);
    QVERIFY(!saved.value(QStringLiteral("MainWindow/Geometry")).toByteArray().isEmpty());
    QCOMPARE(saved.value(QStringLiteral("MainWindow/LogDockWidgetShown")).toBool(), true);
}

void TestControlGui::connectsFromStoredSettingsAndSurvivesADrop() {
    VirtualUnit unit;
    QVERIFY(unit.isReady());
    {
        QSettings seed(_config_home + QStringLiteral("/Ostrel/Sorvan smart/mirel.ini"), QSettings::IniFormat);
        seed.setValue(QStringLiteral("ConnectionSettings/AutoConnect"), true);
        seed.setValue(QStringLiteral("ConnectionSettings/IpNotSerial"), true);
        seed.setValue(QStringLiteral("ConnectionSettings/IpAddress"), QStringLiteral("127.0.0.1"));
        seed.setValue(QStringLiteral("ConnectionSettings/CommandPort"), unit.cmdPort());
        seed.setValue(QStringLiteral("ConnectionSettings/MonitoringPort"), unit.monPort());
        seed.setValue(QStringLiteral("MainWindow/CommunicationDockWidgetShown"), true);
    }
    QProcess gui;
    startGui(gui);
    QVERIFY2(gui.waitForStarted(10000), qPrintable(gui.errorString()));
    xcb_window_t window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = findWindow(_xcb, windowTitle)) != 0, 30000);

    // Connected on its own, both lines.
    QTRY_COMPARE_WITH_TIMEOUT(unit.control("clients cmd"), QStringLiteral("1"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(unit.control("clients mon"), QStringLiteral("1"), 10000);
    QVERIFY(!screenshot(window, QStringLiteral(CONTROL_GUI_SCREENSHOT_DIR "/control-gui-connected.png")).isNull());

    // The unit goes away; the program notices and stays up.
    unit.control("drop mon");
    unit.control("drop cmd");
    QTRY_COMPARE_WITH_TIMEOUT(unit.control("clients cmd"), QStringLiteral("0"), 10000);
    QTest::qWait(300);
    QCOMPARE(gui.state(), QProcess::Running);
    QVERIFY(!screenshot(window, QStringLiteral(CONTROL_GUI_SCREENSHOT_DIR "/control-gui-dropped.png")).isNull());

    // Back by itself: a drop nobody asked for is followed by reconnect attempts.
    QTRY_COMPARE_WITH_TIMEOUT(unit.control("clients cmd"), QStringLiteral("1"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(unit.control("clients mon"), QStringLiteral("1"), 10000);

    // Nothing was ever written to the unit that nobody asked for. The pages
    // write the serial number back unchanged to learn whether production
    // data may be written; that write changes nothing.
    QStringList writes = unit.traceMatching(QStringLiteral("param-set!"));
    const QString serial_write = QStringLiteral("(param-set! 'serial-number %1)").arg(unit.control("get serial-number"));
    QVERIFY(!writes.isEmpty());
    writes.erase(std::remove_if(writes.begin(), writes.end(),
                                [&](const QString& line) { return line.contains(serial_write); }),
                 writes.end());
    QCOMPARE(writes, QStringList());

    requestClose(_xcb, window);
    QVERIFY(gui.waitForFinished(30000));
    QCOMPARE(gui.exitStatus(), QProcess::NormalExit);
    QCOMPARE(gui.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(unit.control("clients cmd"), QStringLiteral("0"), 10000);
}

QTEST_MAIN(TestControlGui)
#include "tst_controlgui.moc"
