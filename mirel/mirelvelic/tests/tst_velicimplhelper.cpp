// Conversions between QVariant and SDK values: what may be written to the
// unit and what comes back.
#include <velicimplhelper.h>

#include <velic.h>

#include <QtTest>

#include <limits>

using mirel::VelicImplHelper;

// Each row of toSdk_data runs once through toSdk, which converts the row's variant with
// dValueFromVariant. It compares the outcome, and on success the text form of the SDK value.
class TestVelicImplHelper : public QObject {
    Q_OBJECT
private slots:
    void toSdk_data();
    void toSdk();
    void atomicKeepsElementTypes();
    void fromSdk();
};

// Columns hold the variant and the SDK kind asked for, where -1 lets the variant's own type pick
// the kind. They also hold the check argument passed through unchanged, whether conversion must
// succeed, and the expected text() of the result. The rows show check 0 refusing text that check 1
// accepts.
void TestVelicImplHelper::toSdk_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("check");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("literal"); // what the SDK value holds, as text

    QTest::newRow("int exact") << QVariant(42) << int(D_INT) << 0 << true << "42";
    QTest::newRow("int from text") << QVariant("17") << int(D_INT) << 1 << true << "17";
    QTest::newRow("int from garbage text") << QVariant("abc") << int(D_INT) << 1 << false << "";
    // 2.6 arrives as 3, so a double is rounded to the nearest integer rather than cut off.
    QTest::newRow("int from double rounds") << QVariant(2.6) << int(D_INT) << 1 << true << "3";
    // 1e12 does not fit an int, so the conversion fails rather than wrapping or clamping.
    QTest::newRow("int out of range") << QVariant(1e12) << int(D_INT) << 1 << false << "";
    QTest::newRow("int check 0 refuses text") << QVariant("17") << int(D_INT) << 0 << false << "";
    QTest::newRow("bool true text") << QVariant("TRUE") << int(D_BOOL) << 1 << true << "1";
    QTest::newRow("bool 0 text") << QVariant("0") << int(D_BOOL) << 1 << true << "0";
    // Of textual booleans, "TRUE" and "0" pass while "off" and "yes" are refused.
    QTest::newRow("bool off text refused") << QVariant("off") << int(D_BOOL) << 1 << false << "";
    QTest::newRow("bool yes text refused") << QVariant("yes") << int(D_BOOL) << 1 << false << "";
    QTest::newRow("bool from int") << QVariant(1) << int(D_BOOL) << 1 << true << "1";
    QTest::newRow("real from text") << QVariant("25.5") << int(D_REAL) << 1 << true << "25.5";
    QTest::newRow("real from garbage") << QVariant("x1") << int(D_REAL) << 1 << false << "";
    QTest::newRow("string latin-1") << QVariant(QString::fromUtf8("25 \xc2\xb0""C")) << int(D_STRING) << 1 << true
                                    << QString::fromUtf8("25 \xc2\xb0""C");
    // A character outside Latin-1 makes the string conversion fail and leaves no value behind.
    QTest::newRow("string beyond latin-1 refused") << QVariant(QString::fromUtf8("\xe2\x82\xac")) << int(D_STRING)
                                                   << 1 << false << "";
    QTest::newRow("invalid variant") << QVariant() << int(D_INT) << 1 << false << "";
    // With type -1 a double becomes a real. A QDate has no matching kind and is refused.
    QTest::newRow("own type of variant") << QVariant(7.25) << -1 << 3 << true << "7.25";
    QTest::newRow("unknown own type") << QVariant(QDate(2020, 1, 1)) << -1 << 3 << false << "";
}

// Renders an SDK value by its kind, so that one text column can describe results of any kind.
// Booleans print as 0 or 1, which is why the boolean rows expect "1" and "0". Kinds not listed
// print as "kind N", which matches no row's literal.
static QString text(const d_value* v) {
    switch (d_value_type(v)) {
    case D_BOOL: return QString::number(d_value_bool(v));
    case D_INT: return QString::number(d_value_int(v));
    case D_REAL: return QString::number(d_value_real(v));
    // Latin-1 decoding matches the Latin-1 limit of string conversion, so a Latin-1 row reads back
    // equal to its input.
    case D_STRING: return QString::fromLatin1(d_value_str(v));
    default: return QStringLiteral("kind %1").arg(d_value_type(v));
    }
}

void TestVelicImplHelper::toSdk() {
    QFETCH(QVariant, value);
    QFETCH(int, type);
    QFETCH(int, check);
    QFETCH(bool, ok);
    QFETCH(QString, literal);
    d_value* v = nullptr;
    QCOMPARE(VelicImplHelper::dValueFromVariant(value, &v, type, check, false), ok);
    if (ok) {
        QVERIFY(v);
        QCOMPARE(text(v), literal);
    } else {
        // A failed conversion must leave the out pointer null. d_value_delete below then runs in
        // both branches.
        QVERIFY(!v); // nothing left allocated
    }
    d_value_delete(v);
}

void TestVelicImplHelper::atomicKeepsElementTypes() {
    // One element of each basic type. The byte array is built with an explicit length of 2, so its
    // bytes are taken as data and not as a C string.
    const QVariantList list = {true, 3, 2.5, QStringLiteral("x"), QByteArray("\x01\x02", 2)};
    d_value* v = nullptr;
    // For D_ATOMIC each list element is converted by its own variant type, in list order, as the
    // element checks below show.
    QVERIFY(VelicImplHelper::dValueFromVariant(list, &v, D_ATOMIC, 1, false));
    QCOMPARE(d_value_atomic_size(v), 5u);
    QCOMPARE(d_value_type(d_value_atomic_element(v, 0)), int(D_BOOL));
    QCOMPARE(d_value_type(d_value_atomic_element(v, 1)), int(D_INT));
    QCOMPARE(d_value_type(d_value_atomic_element(v, 2)), int(D_REAL));
    QCOMPARE(d_value_type(d_value_atomic_element(v, 3)), int(D_STRING));
    QCOMPARE(d_value_type(d_value_atomic_element(v, 4)), int(D_BINARY));

    QVariant back;
    QVERIFY(VelicImplHelper::variantFromDValue(v, &back, D_ATOMIC));
    // The round trip must give an equal list, so element types survive both ways, for example 3
    // stays an int and does not turn into a real.
    QCOMPARE(back.toList(), list);
    d_value_delete(v);

    // One element that cannot travel fails the whole list.
    d_value* bad = nullptr;
    // A single element with no SDK kind fails the whole list, and the out pointer stays null, so
    // no partly built atomic value is handed out.
    QVERIFY(!VelicImplHelper::dValueFromVariant(QVariantList{1, QDate(2020, 1, 1)}, &bad, D_ATOMIC, 1, false));
    QVERIFY(!bad);
}

void TestVelicImplHelper::fromSdk() {
    // A fresh value holds no result. Expected type -1 accepts it as success with an invalid
    // QVariant.
    d_value* v = d_value_new();
    QVariant out;
    // A command without result: success with no value.
    QVERIFY(VelicImplHelper::variantFromDValue(v, &out, -1));
    QVERIFY(!out.isValid());

    d_value_set_int(v, -35);
    QVERIFY(VelicImplHelper::variantFromDValue(v, &out, D_INT));
    QCOMPARE(out, QVariant(-35));
    // The value holds an int while D_REAL is expected, so the conversion fails instead of widening
    // int to real.
    QVERIFY(!VelicImplHelper::variantFromDValue(v, &out, D_REAL)); // another kind than expected

    // The embedded NUL and the length of 3 check that binary data is not cut at the first zero
    // byte.
    d_value_set_bin(v, "a\0b", 3);
    QVERIFY(VelicImplHelper::variantFromDValue(v, &out, -1));
    QCOMPARE(out.toByteArray(), QByteArray("a\0b", 3));
    d_value_delete(v);
}

QTEST_GUILESS_MAIN(TestVelicImplHelper)
#include "tst_velicimplhelper.moc"
