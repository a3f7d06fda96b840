// Proxies against the virtual unit: conversions both ways, errors and
// clipped writes, subscriptions forwarded to the source, a deleted source
// and binding by signature string.
#include <recordinghandler.h>
#include <velicfixture.h>

#include <velictypedparameters.h>
#include <virtualboolfromintflagsproxy.h>
#include <virtualrealfromintproxy.h>
#include <virtualtimestringfromsecondsproxy.h>

#include <QtTest>

using namespace mirel;

using VariantSignal = void (VelicParameter::*)(QVariant, QDateTime, VelicRequestError, VelicParameterRequestType);
// valueChanged is overloaded, so qOverload picks the four-argument variant once and every spy
// below reuses that pointer.
static const VariantSignal kVariantSignal4 =
    qOverload<QVariant, QDateTime, VelicRequestError, VelicParameterRequestType>(&VelicParameter::valueChanged);

// A widget-like receiver offering the members the integration binds by name.
class RealReceiver : public QObject {
    Q_OBJECT
public:
    QList<double> values;
    QList<int> codes;
    QList<MirelObjectParameterStates::State> states;
    int pings = 0;
public slots:
    // The error code is stored next to each value, so a test can tell a clean answer from a
    // warning.
    void velicSetValue(double value, QDateTime, mirel::VelicRequestError error) {
        values << value;
        codes << error.code;
    }
    void parameterStateChanged(MirelObjectParameterStates::State state) { states << state; }
    void ping() { ++pings; }
    // No proxy signal has a QPoint argument, so binding to this slot must be refused.
    void point(QPoint) {}
signals:
    // Both overloads are bound to the real proxy. Emitting the int one results in a write the
    // proxy refuses.
    void valueChanged(double value);
    void valueChanged(int value);
};

class TestVirtualGenericParameterProxy : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void realFromIntShowsSource_data();
    void realFromIntShowsSource();
    void realFromIntWrites_data();
    void realFromIntWrites();
    void timeStrings_data();
    void timeStrings();
    void flags_data();
    void flags();
    void subscriptionsAreEntriesOfTheSource();
    void clippedSetCarriesNoSubstitute();
    void sourceErrorReachesListeners();
    void deletedSource();
    void bindingBySignatureStrings();

private:
    // qobject_cast yields null when the name is unknown or the object is not a T.
    template <class T = VelicParameter> T* param(const QString& name) {
        return qobject_cast<T*>(_system->findObject(name));
    }
    // Sets `path` on the unit, asks the proxy for it and waits for its answer.
    bool feed(VelicParameter* proxy, const QString& path, const QString& literal) {
        // The unit's control channel answers "ok" when the set is accepted. Anything else makes
        // feed fail before it queries.
        if (_unit->control(QStringLiteral("set %1 %2").arg(path, literal)) != QLatin1String("ok"))
            return false;
        // The spy exists before the query is sent, so the proxy's answer is recorded. feed fails
        // if the query is refused or no answer arrives within 5 s.
        QSignalSpy answered(proxy, kVariantSignal4);
        return proxy->query() && answered.wait(5000);
    }

    std::unique_ptr<RecordingDispatcher> _log;
    std::unique_ptr<VirtualUnit> _unit;
    std::unique_ptr<VelicSystem> _system;
};

void TestVirtualGenericParameterProxy::init() {
    _log = std::make_unique<RecordingDispatcher>();
    _system = makeSystem();
    // The system is made first because the unit is connected to it as it is created.
    _unit = connectedPausedUnit(_system.get());
    QVERIFY(_unit);
}

void TestVirtualGenericParameterProxy::cleanup() {
    _system.reset();
    _unit.reset();
    _log.reset();
}

// The shown value is the source divided by the factor, for example 253 / 10 = 25.3 and -35 / 10 =
// -3.5. With a factor of 0 the proxy shows 0.0 instead of the infinity that 7 / 0.0 would give.
void TestVirtualGenericParameterProxy::realFromIntShowsSource_data() {
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("source");
    QTest::addColumn<double>("shown");
    QTest::newRow("tenths") << 10.0 << 253 << 25.3;
    QTest::newRow("negative tenths") << 10.0 << -35 << -3.5;
    QTest::newRow("hundredths") << 100.0 << 29 << 0.29;
    QTest::newRow("ninths") << 9.0 << 1500 << 1500 / 9.0;
    QTest::newRow("factor 0") << 0.0 << 7 << 0.0;
}

void TestVirtualGenericParameterProxy::realFromIntShowsSource() {
    QFETCH(double, factor);
    QFETCH(int, source);
    QFETCH(double, shown);
    auto* proxy = new VirtualRealFromIntProxy(_system.get(), param("laser:os-len"), "VirtualReal.Test", factor);
    QCOMPARE(proxy->objectKind(), 9);
    QCOMPARE(proxy->typeName(), QStringLiteral("mirel::VirtualRealFromIntProxy"));
    QCOMPARE(_system->findObject("VirtualReal.Test"), proxy);

    QSignalSpy plain(proxy, qOverload<double>(&VirtualGenericProxyBase::valueChanged));
    // Each answer produces exactly one plain, converted emission.
    QVERIFY(feed(proxy, "laser:os-len", QString::number(source)));
    QCOMPARE(plain.size(), 1);
    QCOMPARE(plain.at(0).at(0).toDouble(), shown);

    // The error starts out non-empty, so the comparison proves that reading the converted value
    // clears it.
    VelicRequestError error(-1, "x");
    QCOMPARE(proxy->readValue(&error), QVariant(shown));
    QCOMPARE(error, VelicRequestError());
}

// The written value times the factor is sent as an integer and truncated toward zero, so 25.37 *
// 10 = 253.7 sends 253 and -2.57 * 10 = -25.7 sends -25. A product that lands a binary hair beside
// an integer, such as 0.29 * 100, still sends that integer (29), not the one below it.
void TestVirtualGenericParameterProxy::realFromIntWrites_data() {
    QTest::addColumn<double>("factor");
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QString>("sent"); // empty: nothing may be written
    QTest::newRow("truncated") << 10.0 << QVariant(25.37) << "253";
    QTest::newRow("binary artefact below 29") << 100.0 << QVariant(0.29) << "29";
    QTest::newRow("binary artefact above 253") << 10.0 << QVariant(25.3) << "253";
    QTest::newRow("binary artefact below 1005") << 1000.0 << QVariant(1.005) << "1005";
    QTest::newRow("negative artefact") << 100.0 << QVariant(-0.29) << "-29";
    QTest::newRow("negative truncated toward zero") << 10.0 << QVariant(-2.57) << "-25";
    QTest::newRow("ninths") << 9.0 << QVariant(100.0) << "900";
    // Only a double is accepted. An int, a string, infinity, and a product beyond the int range
    // (1e12 * 10) are all refused before anything goes to the unit.
    QTest::newRow("an int is refused") << 10.0 << QVariant(25) << "";
    QTest::newRow("a text is refused") << 10.0 << QVariant("25.3") << "";
    QTest::newRow("infinity is refused") << 10.0 << QVariant(qInf()) << "";
    QTest::newRow("beyond the int range is refused") << 10.0 << QVariant(1e12) << "";
}

void TestVirtualGenericParameterProxy::realFromIntWrites() {
    QFETCH(double, factor);
    QFETCH(QVariant, written);
    QFETCH(QString, sent);
    auto* proxy = new VirtualRealFromIntProxy(_system.get(), param("laser:os-len"), "VirtualReal.Test", factor);
    // setValue returns true exactly when there is something to send.
    QCOMPARE(proxy->setValue(written), !sent.isEmpty());
    if (sent.isEmpty()) {
        QVERIFY(_log->handler->titles().contains(
            "Cannot convert given value to set parameter value for 'VirtualReal.Test'"));
        QCOMPARE(proxy->setValueSync(written), -1);
        proxy->readValue(nullptr); // the line is idle: nothing was sent before this read
        QVERIFY(_unit->traceMatching("param-set!").isEmpty());
        return;
    }
    // The trace shows the integer on the wire, and reading the unit back confirms that it stored
    // that value.
    QVERIFY(_unit->waitForTrace(QStringLiteral("cmd (param-set! 'laser:os-len %1)").arg(sent)));
    QCOMPARE(_unit->control("get laser:os-len"), sent);
    QCOMPARE(proxy->setValueSync(written), 0);
}

void TestVirtualGenericParameterProxy::timeStrings_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("literal");
    QTest::addColumn<bool>("hideSeconds");
    QTest::addColumn<bool>("showDays");
    QTest::addColumn<bool>("longFormat");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("code");
    // A quoted literal makes the unit hold text and an unquoted one an integer, and the proxy
    // accepts both. For example 3725 s is 1h 02m 05s, and 90061 s is 25h 01m 01s, or 1d 1h 01m 01s
    // when days are shown.
    QTest::newRow("short") << "uptime" << "\"3725\"" << false << false << false << "1h 02m 05s" << 0;
    QTest::newRow("short, seconds hidden") << "uptime" << "\"3725\"" << true << false << false << "1h 02m" << 0;
    QTest::newRow("text 59") << "uptime" << "\"59\"" << false << false << false << "0h 00m 59s" << 0;
    QTest::newRow("hours past a day") << "uptime" << "\"90061\"" << false << false << false << "25h 01m 01s" << 0;
    QTest::newRow("days") << "uptime" << "\"90061\"" << false << true << false << "1d 1h 01m 01s" << 0;
    QTest::newRow("long") << "uptime" << "\"3725\"" << false << false << true << "1 hour 2 minutes 5 seconds" << 0;
    QTest::newRow("long, ones") << "uptime" << "\"90061\"" << false << true << true
                                << "1 day 1 hour 1 minute 1 seconds" << 0;
    QTest::newRow("long, days, seconds hidden")
        << "uptime" << "\"172800\"" << true << true << true << "2 days 0 hours 0 minutes" << 0;
    QTest::newRow("integer source") << "laser:os-len" << "3725" << false << false << false << "1h 02m 05s" << 0;
    // Text that is not a whole number of seconds, including empty text, yields an empty string and
    // error code -10000.
    QTest::newRow("not a number") << "uptime" << "\"12 s\"" << false << false << false << "" << -10000;
    QTest::newRow("empty text") << "uptime" << "\"\"" << false << false << false << "" << -10000;
}

void TestVirtualGenericParameterProxy::timeStrings() {
    QFETCH(QString, source);
    QFETCH(QString, literal);
    QFETCH(bool, hideSeconds);
    QFETCH(bool, showDays);
    QFETCH(bool, longFormat);
    QFETCH(QString, shown);
    QFETCH(int, code);
    auto* proxy = new VirtualTimeStringFromSecondsProxy(_system.get(), param(source), "VirtualTimeString.Test",
                                                        hideSeconds, showDays, longFormat);
    QVERIFY(!proxy->isWritable());
    QSignalSpy values(proxy, kVariantSignal4);
    QSignalSpy plain(proxy, qOverload<QString>(&VirtualGenericProxyBase::valueChanged));
    QVERIFY(feed(proxy, source, literal));
    // On a conversion error the four-argument signal still carries the empty text and the error,
    // while the plain QString signal stays silent.
    QCOMPARE(values.last().at(0).toString(), shown);
    QCOMPARE(values.last().at(2).value<VelicRequestError>().code, code);
    QCOMPARE(plain.size(), code == 0 ? 1 : 0);
    if (code != 0) {
        QCOMPARE(values.last().at(2).value<VelicRequestError>().text,
                 QStringLiteral("VirtualTimeStringFromSecondsProxy received a value which cannot be handled"));
        // A conversion error also logs a request error titled with the virtual parameter's name.
        QVERIFY(_log->handler->titles().contains("Request error for virtual parameter 'VirtualTimeString.Test'"));
    }
    VelicRequestError error;
    QCOMPARE(proxy->readValue(&error).toString(), shown);
    QCOMPARE(error.code, code);
    QVERIFY(!proxy->setValue(QVariant(shown)));
}

void TestVirtualGenericParameterProxy::flags_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<uint>("mask");
    QTest::addColumn<bool>("invert");
    QTest::addColumn<bool>("shown");
    // The flag is true when status AND mask is non-zero, and inverted when invert is set. Twelve
    // is bits 2 and 3: mask 4 gives true, and mask 8 with invert gives false. With all bits
    // masked, -1 gives true and 0 gives false.
    QTest::newRow("12, bit 2") << 12 << 4u << false << true;
    QTest::newRow("12, bit 3 clear") << 12 << 8u << true << false;
    QTest::newRow("12, any bit") << 12 << ~0u << false << true;
    QTest::newRow("0, bit 2") << 0 << 4u << false << false;
    QTest::newRow("0, bit 3 clear") << 0 << 8u << true << true;
    QTest::newRow("0, any bit") << 0 << ~0u << false << false;
    QTest::newRow("negative, any bit") << -1 << ~0u << false << true;
}

void TestVirtualGenericParameterProxy::flags() {
    QFETCH(int, status);
    QFETCH(uint, mask);
    QFETCH(bool, invert);
    QFETCH(bool, shown);
    auto* proxy = new VirtualBoolFromIntFlagsProxy(_system.get(), param("status"), "VirtualBool.Test", mask, invert);
    QSignalSpy plain(proxy, qOverload<bool>(&VirtualGenericProxyBase::valueChanged));
    QVERIFY(feed(proxy, "status", QString::number(status)));
    QCOMPARE(plain.size(), 1);
    QCOMPARE(plain.at(0).at(0).toBool(), shown);
    QCOMPARE(proxy->readValue(nullptr), QVariant(shown));
}

void TestVirtualGenericParameterProxy::subscriptionsAreEntriesOfTheSource() {
    auto* source = param<ActualVelicParameter>("laser:i-act");
    auto* proxy = new VirtualRealFromIntProxy(_system.get(), source, "VirtualReal.Current", 10.0);
    QObject widget;
    auto* other = new QObject;
    // The proxy subscribes on its source, not on itself. Each source entry is keyed "ProxyParam("
    // plus the proxy name plus ")", with "-" and the subscriber's key appended when one is given.
    QVERIFY(proxy->subscribe(&widget, "w1", 500, 0.0));
    QVERIFY(proxy->subscribe(other, nullptr, 200, 0.0));
    QVERIFY(source->hasSubscription(&widget, "ProxyParam(VirtualReal.Current)-w1"));
    QVERIFY(source->hasSubscription(other, "ProxyParam(VirtualReal.Current)"));
    // A second subscription with the same subscriber and key is refused.
    QVERIFY(!proxy->subscribe(&widget, "w1", 100, 0.0)); // the same entry again
    // The source monitors at the smallest interval among its entries, here 200 ms rather than 500
    // ms.
    QVERIFY(_unit->waitForTrace("mon (add 'laser:i-act 200"));

    // Pushed updates reach the proxy's listeners converted.
    QSignalSpy plain(proxy, qOverload<double>(&VirtualGenericProxyBase::valueChanged));
    QSignalSpy values(proxy, kVariantSignal4);
    // The unit pushes the new value, and the proxy divides it by 10: 1234 becomes 123.4, tagged
    // PARAM_UPDATE.
    _unit->control("set laser:i-act 1234");
    QTRY_VERIFY_WITH_TIMEOUT(!plain.isEmpty() && plain.last().at(0).toDouble() == 123.4, 5000);
    QCOMPARE(values.last().at(3).value<VelicParameterRequestType>(), VelicParameterRequestType::PARAM_UPDATE);

    delete other; // a destroyed subscriber of the proxy drops out of the source
    // Once the 200 ms entry is gone, the monitor is re-added at the remaining 500 ms.
    QVERIFY(_unit->waitForTrace("mon (add 'laser:i-act 500"));
    QCOMPARE(source->subscriptionCount(), 1);
    // The first unsubscribe succeeds and a repeat fails. Removing the last entry removes the
    // monitor from the unit.
    QVERIFY(proxy->unsubscribe(&widget, "w1"));
    QVERIFY(!proxy->unsubscribe(&widget, "w1"));
    QVERIFY(_unit->waitForTrace("mon (remove 'laser:i-act)"));
}

void TestVirtualGenericParameterProxy::clippedSetCarriesNoSubstitute() {
    auto* proxy = new VirtualRealFromIntProxy(_system.get(), param("poti-pos"), "VirtualReal.PotiPosition", 100.0);
    // The unit clips poti-pos to the range 0 to 1000. Writing 12.5 sends 12.5 * 100 = 1250, the
    // unit keeps 1000, and the proxy shows 1000 / 100 = 10.0.
    QCOMPARE(_unit->control("limit poti-pos 0 1000"), QStringLiteral("ok"));
    QSignalSpy values(proxy, kVariantSignal4);
    QSignalSpy typed(proxy, qOverload<double, QDateTime, VelicRequestError, VelicParameterRequestType>(
                                &VirtualGenericProxyBase::valueChanged));
    QSignalSpy plain(proxy, qOverload<double>(&VirtualGenericProxyBase::valueChanged));
    QVERIFY(proxy->setValue(12.5));
    QVERIFY(_unit->waitForTrace("cmd (param-set! 'poti-pos 1250)"));
    QTRY_COMPARE_WITH_TIMEOUT(values.size(), 2, 5000);
    // The warning first, without a value of its own...
    QCOMPARE(values.at(0).at(2).value<VelicRequestError>().code, 2);
    QCOMPARE(values.at(0).at(3).value<VelicParameterRequestType>(), VelicParameterRequestType::PARAM_SET);
    QVERIFY(!values.at(0).at(0).isValid());
    // ...then what the unit holds. No listener ever sees a 0.0 it did not report.
    QCOMPARE(values.at(1).at(0), QVariant(10.0));
    QCOMPARE(values.at(1).at(3).value<VelicParameterRequestType>(), VelicParameterRequestType::PARAM_GET);
    // The typed and plain signals fire only for the PARAM_GET answer, not for the valueless
    // warning.
    QCOMPARE(typed.size(), 1);
    QCOMPARE(typed.at(0).at(0).toDouble(), 10.0);
    QCOMPARE(plain.size(), 1);
    QCOMPARE(plain.at(0).at(0).toDouble(), 10.0);
}

void TestVirtualGenericParameterProxy::sourceErrorReachesListeners() {
    auto* proxy = new VirtualRealFromIntProxy(_system.get(), param("laser:i-act"), "VirtualReal.Current", 10.0);
    QSignalSpy values(proxy, kVariantSignal4);
    QSignalSpy typed(proxy, qOverload<double, QDateTime, VelicRequestError, VelicParameterRequestType>(
                                &VirtualGenericProxyBase::valueChanged));
    QSignalSpy plain(proxy, qOverload<QVariant>(&VelicParameter::valueChanged));
    // Writing to laser:i-act fails on the unit with code -11.
    QVERIFY(proxy->setValue(1.5)); // read-only on the unit
    QVERIFY(values.wait(5000));
    QCOMPARE(values.last().at(2).value<VelicRequestError>().code, -11);
    QCOMPARE(typed.size(), 1);
    // The error reaches the typed signal once, with 0.0 and the error attached. The value-only
    // QVariant signal stays silent, and the failure is logged under the proxy's name.
    QCOMPARE(typed.last().at(0).toDouble(), 0.0);
    QCOMPARE(typed.last().at(2).value<VelicRequestError>().code, -11);
    QVERIFY(plain.isEmpty());
    QVERIFY(_log->handler->titles().contains("Request error for virtual parameter 'VirtualReal.Current'"));
}

void TestVirtualGenericParameterProxy::deletedSource() {
    VelicParameter* source = param("laser:os-len");
    auto* proxy = new VirtualRealFromIntProxy(_system.get(), source, "VirtualReal.Orphan", 10.0);
    // The level is non-negative while the source exists, in contrast with the -1 reported after it
    // is deleted.
    QVERIFY(proxy->readLevel() >= 0);
    delete source;
    // Once the source is deleted every operation fails. Both levels become -1, setValueSync
    // returns -10000, and subscribing is refused.
    QVERIFY(!proxy->source());
    QVERIFY(!proxy->query());
    QVERIFY(!proxy->queryUntilSuccessOrTimeout());
    QCOMPARE(proxy->readLevel(), -1);
    QCOMPARE(proxy->writeLevel(), -1);
    QVERIFY(!proxy->setValue(1.0));
    QCOMPARE(proxy->setValueSync(QVariant(1.0)), -10000);
    QVERIFY(!proxy->subscribe(this, "x", 100, 0.0));
    VelicRequestError error;
    QVERIFY(!proxy->readValue(&error).isValid());
    QCOMPARE(error, VelicRequestError(-10000, "No source parameter or no convertion function"));
    // The deletion is logged with the proxy's type and name.
    QVERIFY(_log->handler->titles().contains("Source parameter of virtual parameter is deleted"));
    QVERIFY(_log->handler->messages().contains(
        "VirtualType:'mirel::VirtualRealFromIntProxy' VirtualName:'VirtualReal.Orphan'"));
    // Without access to a source, a bound widget sees the proxy locked.
    QCOMPARE(proxy->currentState(), MirelObjectParameterStates::LOCKED);
}

void TestVirtualGenericParameterProxy::bindingBySignatureStrings() {
    auto* real = new VirtualRealFromIntProxy(_system.get(), param("laser:os-len"), "VirtualReal.Test", 10.0);
    auto* flag = new VirtualBoolFromIntFlagsProxy(_system.get(), param("status"), "VirtualBool.Test", 4);
    RealReceiver widget;
    widget.setObjectName("w");
    // The exact strings a real-valued widget offers.
    QVERIFY(real->connectToObject(&widget, "1velicSetValue(double,QDateTime,mirel::VelicRequestError)"));
    QVERIFY(real->connectToObject(&widget, "1parameterStateChanged(MirelObjectParameterStates::State)"));
    QVERIFY(real->connectToObject(&widget, "2valueChanged(double)"));
    QVERIFY(real->connectToObject(&widget, "2valueChanged(int)"));
    // A slot without arguments goes to the first typed signal: the flag's.
    QVERIFY(real->connectToObject(&widget, "1ping()"));
    QVERIFY(flag->connectToObject(&widget, "1ping()"));
    // A refused binding logs the object name, the slot string, and the parameter's name and type.
    QVERIFY(!real->connectToObject(&widget, "1point(QPoint)"));
    QVERIFY(_log->handler->messages().contains(
        "Object: 'w' Slot: '1point(QPoint)' VelicParameter: 'VirtualReal.Test' (mirel::VirtualRealFromIntProxy)"));

    QVERIFY(feed(real, "laser:os-len", "42"));
    // 42 / 10 gives 4.2. Although ping was bound through the real proxy too, its answer rings no
    // ping; only the flag's answer does.
    QCOMPARE(widget.values, QList<double>{4.2});
    QCOMPARE(widget.pings, 0);
    QVERIFY(feed(flag, "status", "4"));
    QCOMPARE(widget.pings, 1);

    // The parameter is writable at the unit's level: the state follows the source.
    QVERIFY(real->pushStateTo(&widget, "1parameterStateChanged(MirelObjectParameterStates::State)"));
    QCOMPARE(widget.states.last(), param("laser:os-len")->currentState());
    // A read-only proxy is shown read-only whatever its source allows.
    auto* text = new VirtualTimeStringFromSecondsProxy(_system.get(), param("laser:os-len"), "VirtualTimeString.Test");
    QCOMPARE(text->currentState(), MirelObjectParameterStates::READ_ONLY);

    // The widget's double signal writes through the proxy: 2.57 * 10 = 25.7, which is truncated to
    // 25.
    emit widget.valueChanged(2.57);
    QVERIFY(_unit->waitForTrace("cmd (param-set! 'laser:os-len 25)"));
    _unit->clearTrace();
    emit widget.valueChanged(3); // bound to the int slot, which the real proxy refuses
    // This read makes a round trip over the line, so any write sent before it would already show
    // in the trace.
    real->readValue(nullptr);
    QVERIFY(_unit->traceMatching("param-set!").isEmpty());
}

QTEST_MAIN(TestVirtualGenericParameterProxy)
#include "tst_virtualgenericparameterproxy.moc"
