// MirelLabel's paced display on a connected system: a burst of values ends
// with the newest shown, every value still reaches the parameter's receivers,
// and a write the user makes meanwhile goes out at once.
#include <systemwindowfixture.h>

#include <integration/mirelobjectintegrationhandler.h>
#include <widgets/mirelboxlabel.h>
#include <widgets/mireldisplaypacer.h>
#include <widgets/mirellabel.h>

#include <velicparameter.h>
#include <velictypedparameters.h>

#include <QMainWindow>
#include <QPainter>
#include <QPicture>
#include <QScreen>
#include <QStyle>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>
#include <QtTest>

using namespace mirel;

class TestMirelLabel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void burstEndsWithNewestShown_data();
    void burstEndsWithNewestShown();
    void everyValueReachesReceivers();
    void userWriteGoesOutAtOnce();
    void resetDropsWaitingValue();
    void sizeHintsAreQLabels();
    void layoutFollowsTheTextsShape();
    void shownValuesReachTheScreen();
    void numbersPaintAsQLabel();

private:
    // A label bound to `name`, shown in the window.
    MirelLabel* shownLabel(const QString& name, double rate);
    VelicParameter* parameter(const QString& name) const {
        return qobject_cast<VelicParameter*>(_fixture->system->findObject(name));
    }

    std::unique_ptr<VirtualUnit> _unit;
    std::unique_ptr<SystemWindowFixture> _fixture;
    QWidget* _page = nullptr;
};

void TestMirelLabel::init() {
    _unit = std::make_unique<VirtualUnit>();
    _unit->control("pause");
    _fixture = std::make_unique<SystemWindowFixture>();
    QVERIFY(connectTo(_fixture->system.get(), *_unit));
    _fixture->pool.setIntegrationHandler(new MirelObjectIntegrationHandler(&_fixture->pool, &_fixture->window));
    _page = new QWidget;
    new QVBoxLayout(_page);
    _fixture->window.setCentralWidget(_page);
    _fixture->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&_fixture->window));
    _unit->clearTrace();
}

void TestMirelLabel::cleanup() {
    _fixture.reset();
    _unit.reset();
}

MirelLabel* TestMirelLabel::shownLabel(const QString& name, double rate) {
    auto* label = new MirelLabel;
    label->setText("-");
    label->setParameterName(name);
    label->setMonitoringInterval(50);
    label->setDisplayRate(rate);
    _page->layout()->addWidget(label);
    MirelObjectIntegrationHandler::integrateWidget(&_fixture->pool, label);
    return label;
}

void TestMirelLabel::burstEndsWithNewestShown_data() {
    QTest::addColumn<double>("rate");
    QTest::newRow("default 10/s") << 10.0;
    QTest::newRow("1/s") << 1.0;
    QTest::newRow("every value") << 0.0;
}

void TestMirelLabel::burstEndsWithNewestShown() {
    QFETCH(double, rate);
    MirelLabel* label = shownLabel("laser:i-set", rate);
    QCOMPARE(label->displayRate(), rate);
    QTRY_VERIFY_WITH_TIMEOUT(label->text() != "-", 5000);
    QSignalSpy shown(label, &MirelLabel::valueShownChanged);

    // A burst straight into the slot, without the event loop in between: a
    // paced label shows none of it yet, then only the newest. The counts a
    // load test reads say the same.
    const quint64 received_before = MirelLabel::valuesReceivedCount();
    const quint64 shown_before = MirelLabel::valuesShownCount();
    for (int i = 1; i <= 100; ++i)
        label->setValue(i);
    QCOMPARE(MirelLabel::valuesReceivedCount() - received_before, quint64(100));
    if (rate > 0) {
        QVERIFY(shown.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QString("100"), 3000);
        QTest::qWait(rate > 1 ? 300 : 1200);
        QCOMPARE(shown.size(), 1);
    } else {
        QCOMPARE(shown.size(), 100);
    }
    QCOMPARE(MirelLabel::valuesShownCount() - shown_before, quint64(shown.size()));
    QCOMPARE(label->text(), QString("100"));
    QCOMPARE(shown.last().at(0).toInt(), 100);

    // A burst from the unit: whatever was painted in between, the label ends
    // on the unit's last value and stays there.
    shown.clear();
    for (int i = 1; i <= 30; ++i) {
        QCOMPARE(_unit->control(QString("set laser:i-set %1").arg(200 + i)), QString("ok"));
        QTest::qWait(5);
    }
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QString("230"), 5000);
    QTest::qWait(rate > 1 ? 300 : 1200);
    QCOMPARE(label->text(), QString("230"));
    QCOMPARE(shown.last().at(0).toInt(), 230);
    QCOMPARE(MirelDisplayPacer::instance()->waitingCount(), 0);
}

void TestMirelLabel::everyValueReachesReceivers() {
    MirelLabel* label = shownLabel("tec1:temp-sp", 1.0); // paints once a second at most
    auto* setpoint = qobject_cast<VelicIntParameter*>(parameter("tec1:temp-sp"));
    QVERIFY(setpoint);
    QTRY_VERIFY_WITH_TIMEOUT(label->text() != "-", 5000);
    QSignalSpy typed(setpoint, qOverload<int, QDateTime, VelicRequestError, VelicParameterRequestType>(
                                   &VelicIntParameter::valueChanged));
    QSignalSpy untyped(setpoint, qOverload<QVariant, QDateTime, VelicRequestError, VelicParameterRequestType>(
                                     &VelicParameter::valueChanged));
    QSignalSpy single(setpoint, qOverload<QVariant>(&VelicParameter::valueChanged));
    QSignalSpy shown(label, &MirelLabel::valueShownChanged);

    // Each value read from the unit while the label waits to paint.
    const int count = 20;
    for (int i = 1; i <= count; ++i) {
        QCOMPARE(_unit->control(QString("set tec1:temp-sp %1").arg(300 + i)), QString("ok"));
        QVERIFY(setpoint->query());
        QTRY_VERIFY_WITH_TIMEOUT(!typed.isEmpty() && typed.last().at(0).toInt() == 300 + i, 5000);
    }
    QList<int> gets;
    for (const QList<QVariant>& args : typed) {
        const auto type = args.at(3).value<VelicParameterRequestType>();
        if (type != VelicParameterRequestType::PARAM_GET)
            continue;
        gets << args.at(0).toInt();
        QVERIFY(args.at(1).toDateTime().isValid());
        QCOMPARE(args.at(2).value<VelicRequestError>().code, 0);
    }
    QList<int> expected;
    for (int i = 1; i <= count; ++i)
        expected << 300 + i;
    // Pushed updates may come in between; every value read is there, in order.
    QList<int> read;
    for (int value : gets) {
        if (read.isEmpty() || read.last() != value)
            read << value;
    }
    QCOMPARE(read, expected);
    QCOMPARE(untyped.size(), typed.size());
    QCOMPARE(single.size(), typed.size());
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QString::number(300 + count), 3000);
}

void TestMirelLabel::userWriteGoesOutAtOnce() {
    MirelLabel* label = shownLabel("laser:i-set", 1.0);
    auto* box = new MirelBoxLabel;
    box->setParameterName("laser:i-set");
    _page->layout()->addWidget(box);
    MirelObjectIntegrationHandler::integrateWidget(&_fixture->pool, box);
    QTRY_VERIFY_WITH_TIMEOUT(label->text() != "-", 5000);
    QTest::qWait(50);

    // The label has a value waiting to be painted when the user writes.
    label->setValue(1);
    label->setValue(2);
    QCOMPARE(MirelDisplayPacer::instance()->waitingCount(), 1);
    QSignalSpy written(box, &MirelBoxLabel::valueChanged);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "250");
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(written.size(), 1);
    // The write does not wait for the label's turn (a second away).
    QVERIFY(_unit->waitForTrace("(param-set! 'laser:i-set 250)", 2000));
    QCOMPARE(_unit->traceMatching("param-set!").size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QString("250"), 3000);
}

void TestMirelLabel::resetDropsWaitingValue() {
    MirelLabel* label = shownLabel("laser:i-set", 1.0);
    const QString no_link(QChar(0x2014)); // the no-link look's text
    QTRY_VERIFY_WITH_TIMEOUT(label->text() != "-" && label->text() != no_link, 5000);
    label->setValue(777); // waits for its turn
    QCOMPARE(MirelDisplayPacer::instance()->waitingCount(), 1);
    QSignalSpy toggled(_fixture->system.get(), &AbstractSystem::connectedToggled);
    _unit->control("drop cmd");
    _unit->control("drop mon");
    QTRY_VERIFY_WITH_TIMEOUT(!toggled.isEmpty() && !toggled.last().at(0).toBool(), 5000);
    // The no-link look, not the value that waited from before.
    QCOMPARE(label->text(), no_link);
    QCOMPARE(MirelDisplayPacer::instance()->waitingCount(), 0);
    QTest::qWait(1200);
    QCOMPARE(label->text(), no_link);
}

void TestMirelLabel::sizeHintsAreQLabels() {
    // The label keeps its hints while a value keeps its form; after every
    // step they must be exactly a plain QLabel's with the same text and the
    // same settings.
    auto* label = new MirelLabel;
    label->setDisplayRate(0);
    auto* plain = new QLabel;
    plain->setTextFormat(Qt::PlainText); // as the label shows values
    _page->layout()->addWidget(label);
    _page->layout()->addWidget(plain);
    const auto show = [&](const QVariant& value) {
        label->setValue(value);
        plain->setText(label->textFor(value));
    };
    const auto both = [&](const std::function<void(QLabel*)>& change) {
        change(label);
        change(plain);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"first value", [&] { show(12); }},
        {"same form", [&] { show(98); }},
        {"longer", [&] { show(123456); }},
        {"shorter again", [&] { show(7); }},
        {"real with sign", [&] { show(-1.25); }},
        {"text", [&] { show(QStringLiteral("WWW")); }},
        {"text of the same length", [&] { show(QStringLiteral("iii")); }},
        {"font", [&] { both([](QLabel* l) { l->setFont(QFont(l->font().family(), 24)); }); }},
        {"value in the new font", [&] { show(4711); }},
        // Liberation Sans (Arial's stand-in) kerns "11": a '1' must not
        // count as '0' there.
        {"a font that kerns digit pairs", [&] { both([](QLabel* l) { l->setFont(QFont("Arial", 11)); }); }},
        {"digits without the pair", [&] { show(21); }},
        {"the kerned pair", [&] { show(11); }},
        {"a real with the pair", [&] { show(-11.5); }},
        {"the same form without it", [&] { show(-23.5); }},
        {"a digit beside a letter", [&] { show(QStringLiteral("v11")); }},
        {"and beside the other letter", [&] { show(QStringLiteral("v21")); }},
        {"style sheet", [&] { both([](QLabel* l) { l->setStyleSheet("padding: 7px 20px"); }); }},
        {"margin and indent", [&] { both([](QLabel* l) {
             l->setMargin(3);
             l->setIndent(11);
         }); }},
        {"frame", [&] { both([](QLabel* l) { l->setFrameStyle(QFrame::Box | QFrame::Plain); }); }},
        {"word wrap", [&] { both([](QLabel* l) { l->setWordWrap(true); }); }},
        {"long value", [&] { show(QStringLiteral("a value long enough to wrap over more than one line")); }},
        {"markup as a value", [&] { show(QStringLiteral("<b>bold</b> and <i>slanted</i>")); }},
        {"the same text as rich text", [&] { both([](QLabel* l) { l->setTextFormat(Qt::RichText); }); }},
        {"a picture", [&] { both([](QLabel* l) { l->setPixmap(QPixmap(40, 20)); }); }},
        {"a larger picture", [&] { both([](QLabel* l) { l->setPixmap(QPixmap(90, 70)); }); }},
        {"a value after the picture", [&] { show(5); }},
        {"an empty value", [&] { show(QString()); }},
        {"a picture again", [&] { both([](QLabel* l) { l->setPixmap(QPixmap(30, 60)); }); }},
    };
    for (const auto& [what, step] : steps) {
        step();
        QVERIFY2(label->sizeHint() == plain->sizeHint(), what);
        QVERIFY2(label->minimumSizeHint() == plain->minimumSizeHint(), what);
    }
}

void TestMirelLabel::layoutFollowsTheTextsShape() {
    // A value that keeps the label's hints asks its row for no layout pass; a
    // value that changes them gets one, and the label, which is hidden from
    // the layout while QLabel takes such a text, is shown all along.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    auto* label = new MirelLabel;
    label->setDisplayRate(0);
    auto* next = new QLabel("next");
    layout->addWidget(label);
    layout->addWidget(next);
    layout->addStretch();
    _page->layout()->addWidget(row);
    label->setValue(12);
    QTRY_VERIFY(next->x() > label->x());
    QTest::qWait(20); // the page settles

    int layoutRequests = 0;
    struct Counter : QObject {
        int* count;
        explicit Counter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            *count += event->type() == QEvent::LayoutRequest;
            return false;
        }
    } counter(&layoutRequests);
    row->installEventFilter(&counter);
    QLabel plain; // what QLabel's hints say for each text
    plain.setTextFormat(Qt::PlainText);
    plain.setText(label->text());
    const QVariantList values = {34, 56.5, 78.25, -1, 99999, 12345, QStringLiteral("WWW"), QStringLiteral("WWW"),
                                 QStringLiteral("iii"), 7};
    for (const QVariant& value : values) {
        const QSize hintBefore = plain.sizeHint();
        plain.setText(label->textFor(value));
        const bool hintChanged = plain.sizeHint() != hintBefore;
        layoutRequests = 0;
        label->setValue(value);
        QCOMPARE(label->text(), label->textFor(value));
        QVERIFY(!label->isHidden());
        QVERIFY(label->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QString what = label->text();
        QVERIFY2((layoutRequests > 0) == hintChanged, qPrintable(what));
        // The label has the room its text needs, and the next widget follows it.
        QVERIFY2(label->width() >= plain.sizeHint().width(), qPrintable(what));
        QVERIFY2(next->x() >= label->geometry().right(), qPrintable(what));
    }
    row->removeEventFilter(&counter);
}

void TestMirelLabel::shownValuesReachTheScreen() {
    // What the window holds on the screen must be what a full repaint would
    // put there: a value given to the label but never repainted would still
    // look right in a fresh rendering (grab()).
    auto* paced = new MirelLabel;
    auto* immediate = new MirelLabel;
    immediate->setDisplayRate(0);
    auto* shadowed = new MirelLabel;
    shadowed->setDropShadow(true);
    auto* framed = new MirelLabel;
    framed->setFrameStyle(QFrame::Box | QFrame::Plain);
    framed->setStyleSheet("background: #ffe0a0");
    const std::vector<MirelLabel*> labels = {paced, immediate, shadowed, framed};
    for (MirelLabel* label : labels) {
        label->setText("-");
        _page->layout()->addWidget(label);
    }
    QMainWindow& window = _fixture->window;
    const auto screen = [&] { return window.screen()->grabWindow(window.winId()).toImage(); };
    QImage before = screen();
    for (int step = 1; step <= 3; ++step) {
        const int value = 1000 * step + 11 * step;
        for (MirelLabel* label : labels)
            label->setValue(value);
        for (MirelLabel* label : labels)
            QTRY_COMPARE_WITH_TIMEOUT(label->text(), QString::number(value), 2000);
        QTest::qWait(100); // the paint follows the text in a later event
        const QImage shown = screen();
        window.repaint();
        const QImage repainted = screen();
        QVERIFY2(shown != before, qPrintable(QString("step %1: nothing new on the screen").arg(step)));
        QVERIFY2(shown == repainted, qPrintable(QString("step %1: the screen is not what a repaint paints").arg(step)));
        before = shown;
    }
}

void TestMirelLabel::numbersPaintAsQLabel() {
    // A number drawn from cached glyphs must be pixel for pixel what QLabel
    // draws: the same glyphs at the same places in the same colour, over
    // fonts (one that kerns digit pairs among them), alignments, margins,
    // frames, states and a style sheet like the product's.
    auto* label = new MirelLabel;
    auto* plain = new QLabel;
    plain->setTextFormat(Qt::PlainText);
    for (QLabel* l : {static_cast<QLabel*>(label), plain}) {
        l->setFixedSize(150, 34);
        _page->layout()->addWidget(l);
    }
    const auto both = [&](const std::function<void(QLabel*)>& change) {
        change(label);
        change(plain);
    };
    const QStringList fonts = {"9pt \"DejaVu Sans\"", "11pt \"Arial\"", "bold 13pt \"DejaVu Serif\"",
                               "10pt \"DejaVu Sans Mono\""};
    const QList<Qt::Alignment> alignments = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
                                             Qt::AlignHCenter | Qt::AlignTop, Qt::AlignRight | Qt::AlignBottom};
    const QStringList texts = {"0.00", "-12.345", "1111.11", "+3e-05", "98%", "12:30:01", "1,234.5", "7",
                               "-1.7E+11", "a text", "\u2014", "123456789012345678901"};
    const std::vector<std::pair<const char*, std::function<void(QLabel*)>>> looks = {
        {"plain", [](QLabel*) {}},
        {"margin and indent", [](QLabel* l) {
             l->setMargin(3);
             l->setIndent(5);
         }},
        {"frame", [](QLabel* l) { l->setFrameStyle(QFrame::Box | QFrame::Plain); }},
        {"in alarm", [](QLabel* l) { l->setProperty("LimitAlarm", true); }},
        {"disabled", [](QLabel* l) { l->setEnabled(false); }},
        {"too small for the text", [](QLabel* l) { l->setFixedSize(31, 9); }},
        {"right to left", [](QLabel* l) { l->setLayoutDirection(Qt::RightToLeft); }},
    };
    const QString product_like = "QWidget { font: %1; color: #1e1e1e; background-color: #e6e6e6; }"
                                 "QLabel { background: transparent; padding: 1px 5px; }"
                                 "QLabel:disabled { color: #8c8c8c; }"
                                 "*[LimitAlarm=\"true\"] { border: 2px solid #d00000; border-radius: 3px; }"
                                 "QLabel[LimitAlarm=\"true\"] { padding: 0px 2px; }";
    for (bool sheet : {false, true}) {
        for (const QString& font : fonts) {
            _page->setStyleSheet(sheet ? product_like.arg(font) : QString());
            if (!sheet)
                both([&](QLabel* l) { l->setStyleSheet("QLabel { font: " + font + "; }"); });
            else
                both([](QLabel* l) { l->setStyleSheet(QString()); });
            const quint64 fast_before = MirelLabel::glyphPaintCount();
            for (const auto& [look, apply] : looks) {
                both([&](QLabel* l) {
                    l->setMargin(0);
                    l->setIndent(-1);
                    l->setFrameStyle(QFrame::NoFrame);
                    l->setProperty("LimitAlarm", false);
                    l->setEnabled(true);
                    l->setFixedSize(150, 34);
                    l->setLayoutDirection(Qt::LeftToRight);
                    apply(l);
                    l->style()->unpolish(l);
                    l->style()->polish(l);
                });
                for (Qt::Alignment alignment : alignments) {
                    both([&](QLabel* l) { l->setAlignment(alignment); });
                    for (const QString& text : texts) {
                        both([&](QLabel* l) { l->setText(text); });
                        const QImage drawn = label->grab().toImage();
                        const QImage expected = plain->grab().toImage();
                        QVERIFY2(drawn == expected,
                                 qPrintable(QString("%1, %2, %3, alignment %4, \"%5\"")
                                                .arg(sheet ? "style sheet" : "no style sheet", font, look)
                                                .arg(int(alignment))
                                                .arg(text)));
                    }
                }
            }
            // The comparison is only worth something if the glyphs drew (they
            // do not between device pixels).
            const qreal ratio = label->devicePixelRatioF();
            if (ratio == std::floor(ratio))
                QVERIFY2(MirelLabel::glyphPaintCount() > fast_before, qPrintable(font));
        }
    }
    // Recorded for a printer or a file, text is laid out by QLabel itself.
    both([](QLabel* l) { l->setText("-12.50"); });
    const auto recorded = [](QLabel* l) {
        QPicture picture;
        l->render(&picture);
        QImage image(l->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter(&image).drawPicture(0, 0, picture);
        return image;
    };
    const quint64 fast_before = MirelLabel::glyphPaintCount();
    QCOMPARE(recorded(label), recorded(plain));
    QCOMPARE(MirelLabel::glyphPaintCount(), fast_before);
}

QTEST_MAIN(TestMirelLabel)
#include "tst_mirellabel.moc"
