// The product's look on a real X display, with its style sheet: the cases
// that looked wrong. Each saves a screenshot beside the test program.
#include <modaldialogs.h>
#include <recordinghandler.h>
#include <windowfixture.h>

#include <sorvanduzizuserlevelcomponent.h>

#include <components/userlevelpasswordstore.h>
#include <dialogs/genericcommandconfirmdialog.h>
#include <mirelmain/mirelsettings.h>
#include <widgets/mirelledtogglebutton.h>
#include <widgets/mirelspinbox.h>

#include <QtTest>

#include <QHBoxLayout>
#include <QStyleOptionButton>

using namespace mirel;

namespace {
// Files are written as looks-<name>.png next to the test binary. A failed save fails the current
// test, but QVERIFY returns only from this helper, so the caller carries on.
void screenshot(QWidget* widget, const QString& name) {
    QVERIFY(widget->grab().save(QCoreApplication::applicationDirPath() + "/looks-" + name + ".png"));
}

// The width a title needs in a title bar, measured independently of the
// program: the bold title font, plus room for icon and window buttons.
int titleNeeds(const QString& title) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    // The 100 pixels are a fixed allowance for the icon and the window buttons; a title 150 px
    // wide therefore needs a window 250 px wide.
    return QFontMetrics(font).horizontalAdvance(title) + 100;
}
} // namespace

class TestLooks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void ledToggleButtonKeepsRoomForItsLamp_data();
    void ledToggleButtonKeepsRoomForItsLamp();
    void commandConfirmationShowsItsWholeTitle();
    void authenticationFailedShowsItsWholeTitle();
    void readOnlySpinBoxLooksReadOnly();
};

void TestLooks::initTestCase() {
    // The whole suite requires the X11 xcb platform; under any other platform it fails here,
    // before any case runs.
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    // The sheet is built once and applied to the whole application, so every widget created by the
    // cases gets the product look. An empty result fails immediately.
    qApp->setStyleSheet(MirelSettings::buildStyleSheet(":/stylesheet/default_stylesheet.ini"));
    QVERIFY(!qApp->styleSheet().isEmpty());
}

void TestLooks::cleanupTestCase() { qApp->setStyleSheet(QString()); }

// Each row combines checked with focus and hover; "off-focus-hover" is the only unchecked row that
// has focus or hover.
void TestLooks::ledToggleButtonKeepsRoomForItsLamp_data() {
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("focus");
    QTest::addColumn<bool>("hover");
    QTest::newRow("off") << false << false << false;
    QTest::newRow("on") << true << false << false;
    QTest::newRow("on-hover") << true << false << true;
    QTest::newRow("on-focus") << true << true << false;
    QTest::newRow("on-focus-hover") << true << true << true;
    QTest::newRow("off-focus-hover") << false << true << true;
}

void TestLooks::ledToggleButtonKeepsRoomForItsLamp() {
    QFETCH(bool, checked);
    QFETCH(bool, focus);
    QFETCH(bool, hover);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* button = new MirelLedToggleButton(&window);
    button->setText("Emission");
    layout->addWidget(button);
    // The second button takes the focus when a row wants the toggle unfocused.
    auto* other = new QPushButton("Other", &window);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    // Focus and hover only take effect in an active window, so the test waits for activation
    // before setting them.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button->setChecked(checked);
    (focus ? static_cast<QWidget*>(button) : other)->setFocus();
    // Without hover the cursor goes to 50 px above and left of the window's origin, outside it, so
    // no widget is under the mouse.
    QCursor::setPos(hover ? button->mapToGlobal(button->rect().center()) : window.mapToGlobal(QPoint(-50, -50)));
    // Enter events and focus changes arrive asynchronously, so both are polled until they match
    // the row.
    QTRY_COMPARE(button->underMouse(), hover);
    QTRY_COMPARE(button->hasFocus(), focus);
    // The short wait lets the button repaint in its new state before it is measured and grabbed.
    QTest::qWait(50);

    // Where the style puts the text in this state, and where the lamp is.
    QStyleOptionButton option;
    // The option is filled the way the button would be painted: initFrom copies its state, rect,
    // palette and font, and State_On or State_Off lets checked rules in the style sheet affect the
    // contents rect.
    option.initFrom(button);
    option.text = button->text();
    option.state |= checked ? QStyle::State_On : QStyle::State_Off;
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    // The lamp is taken to end 15 px past ledDistanceToPadding; with a distance of 10 that is
    // x=25, so the text must start at x=26 or later.
    const int lamp_right = button->ledDistanceToPadding + 15;
    QVERIFY2(contents.left() > lamp_right,
             qPrintable(QString("text from x=%1, lamp up to x=%2").arg(contents.left()).arg(lamp_right)));
    // The data tag goes into the file name, so each row saves its own screenshot.
    screenshot(&window, QString("led-toggle-button-%1").arg(QTest::currentDataTag()));
}

void TestLooks::commandConfirmationShowsItsWholeTitle() {
    GenericCommandConfirmDialog dialog("reset-eeprom", "Do you really want to reset the EEPROM data?", {}, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QString("'reset-eeprom' execution"));
    // The width is read after the dialog has been exposed, when layout and style sheet have given
    // it its final size.
    QVERIFY2(dialog.width() >= titleNeeds(dialog.windowTitle()),
             qPrintable(QString("%1 < %2").arg(dialog.width()).arg(titleNeeds(dialog.windowTitle()))));
    screenshot(&dialog, "reset-eeprom-execution");
}

void TestLooks::authenticationFailedShowsItsWholeTitle() {
    RecordingDispatcher log;
    WindowFixture fixture;
    fixture.window.show();
    SorvanDuzizUserlevelComponent component(&fixture.pool);
    QVERIFY(component.execute("setup"));
    // Any stored password for level 2 is removed before that level is requested.
    UserlevelPasswordStore().removePassword(2);
    int width = 0;
    ModalAnswerer answerer;
    // The answerer handles the modal dialogs in the order they open: it types the text into the
    // first one, then measures, photographs and accepts the second. The width is copied out inside
    // the handler, while the box still exists.
    answerer.then(ModalAnswerer::type("not the password")).then([&](QDialog* box) {
        QTest::qWait(50);
        width = box->width();
        screenshot(box, "authentication-failed");
        box->accept();
    });
    // The slot is invoked by name on the component's own thread, so the call runs directly and
    // both modal dialogs open and close before it returns.
    QMetaObject::invokeMethod(&component, "_dialogActivateUserlevelRequested", Q_ARG(int, 2));
    QCOMPARE(answerer.titles(), QStringList({"Password needed", "Authentication failed"}));
    // width stays 0 if the second dialog never appeared, so this check also fails in that case.
    QVERIFY2(width >= titleNeeds("Authentication failed"),
             qPrintable(QString("%1 < %2").arg(width).arg(titleNeeds("Authentication failed"))));
}

void TestLooks::readOnlySpinBoxLooksReadOnly() {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* editable = new MirelSpinBox(&window);
    auto* shown = new MirelSpinBox(&window);
    layout->addWidget(editable);
    layout->addWidget(shown);
    editable->setValue(1234);
    shown->setValue(1234);
    editable->setReadOnlyBehaviour(false);
    // Both boxes hold the same value; only shown gets the read-only behaviour, so any difference
    // in colour comes from that setting alone.
    shown->setReadOnlyBehaviour(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    // The field's colour just inside its left border, left of the digits.
    const auto field = [](QWidget* box) {
        // The grab renders the box with the current style sheet; the colours are compared exactly,
        // so any tint at all counts as not white.
        return box->grab().toImage().pixelColor(6, box->height() / 2);
    };
    QCOMPARE(field(editable), QColor(Qt::white));
    // On failure the message prints the colour actually found.
    QVERIFY2(field(shown) != QColor(Qt::white), qPrintable(field(shown).name()));
    QVERIFY(shown->isReadOnly());
    screenshot(&window, "read-only-spin-box");
    // Back to read-write: white again.
    shown->setReadOnlyBehaviour(false);
    // The wait lets the box repaint after its behaviour has changed back.
    QTest::qWait(50);
    QCOMPARE(field(shown), QColor(Qt::white));
}

QTEST_MAIN(TestLooks)
#include "tst_looks.moc"
