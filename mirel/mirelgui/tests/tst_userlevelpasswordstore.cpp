// The store of saved user level passwords: round trips of any length, the
// stored form, random filler, foreign keys and the default level's rules.
#include <components/userlevelpasswordstore.h>
#include <mirelmain/mirelsettings.h>

#include <QSet>
#include <QtTest>

using namespace mirel;

class TestUserlevelPasswordStore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void roundTrips_data();
    void roundTrips();
    void twoSavesDiffer();
    void foreignKeyIsNoPassword();
    void keysAndRemoval();
    void autosetRules();
};

void TestUserlevelPasswordStore::init() {
    MirelSettings settings("mirel");
    settings.remove("userlevel");
}

void TestUserlevelPasswordStore::roundTrips_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("empty") << "";
    QTest::newRow("service") << "lantern";
    QTest::newRow("superuser") << "51Morvane37";
    QTest::newRow("latin-1") << QString::fromUtf8("Passw\xc3\xb6rter");
    QTest::newRow("base64 of 124") << QString(93, 'a'); // '$' and two filler characters
    QTest::newRow("base64 of 128") << QString(94, 'b'); // no '$', no filler
    QTest::newRow("base64 of 128, padded") << QString(95, 'c');
    QTest::newRow("long") << QString(1000, 'x') + "!$";
}

void TestUserlevelPasswordStore::roundTrips() {
    QFETCH(QString, password);
    {
        UserlevelPasswordStore store;
        QVERIFY(!store.contains(2));
        QCOMPARE(store.savedPassword(2), QString());
        store.savePassword(2, password);
        QVERIFY(store.contains(2));
    }
    // Written to the file: a fresh store reads it back.
    UserlevelPasswordStore store;
    QCOMPARE(store.savedPassword(2), password);

    const QString stored = MirelSettings("mirel").value("userlevel/ul2").toString();
    QCOMPARE(store.settings()->value("ul2").toString(), stored);
    if (!password.isEmpty())
        QVERIFY(!stored.contains(password));
    // Short Base64 forms are padded behind a '$' to 127 characters; long ones stay as they are.
    const int base64 = password.toLatin1().toBase64().size();
    const int expected = base64 < 128 ? qMax(base64 + 1, 127) : base64;
    QCOMPARE(QByteArray::fromBase64(stored.toLatin1()).size(), expected);
}

void TestUserlevelPasswordStore::twoSavesDiffer() {
    UserlevelPasswordStore store;
    QSet<QString> forms;
    for (int i = 0; i < 50; ++i) { // well within one millisecond each
        store.savePassword(3, "51Morvane37");
        forms.insert(store.settings()->value("ul3").toString());
        QCOMPARE(store.savedPassword(3), QString("51Morvane37"));
    }
    QCOMPARE(forms.size(), 50);
}

void TestUserlevelPasswordStore::foreignKeyIsNoPassword() {
    // What another build with another key would have written.
    QByteArray text = QByteArray("lantern").toBase64() + '$';
    while (text.size() < 127)
        text += 'A';
    for (int i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(text[i] ^ (0x5a + i));
    UserlevelPasswordStore store;
    store.settings()->setValue("ul2", QString::fromLatin1(text.toBase64()));
    QVERIFY(store.contains(2));
    QVERIFY(store.savedPassword(2) != QString("lantern"));
    store.settings()->setValue("ul2", "not base64 at all %%%");
    QVERIFY(store.savedPassword(2) != QString("lantern"));
}

void TestUserlevelPasswordStore::keysAndRemoval() {
    UserlevelPasswordStore store;
    store.savePassword(2, "lantern");
    store.savePassword(3, "51Morvane37");
    QCOMPARE(store.settings()->childKeys(), QStringList({"ul2", "ul3"}));
    store.removePassword(2);
    QVERIFY(!store.contains(2));
    QVERIFY(store.contains(3));
    store.removePassword(7); // nothing there: nothing happens
    QCOMPARE(store.settings()->childKeys(), QStringList({"ul3"}));
}

void TestUserlevelPasswordStore::autosetRules() {
    UserlevelPasswordStore store;
    QCOMPARE(store.autosetLevel(), -1);
    store.setAutoset(2, true);
    QCOMPARE(store.autosetLevel(), 2);
    QCOMPARE(MirelSettings("mirel").value("userlevel/autoset-ul").toInt(), 2);
    store.setAutoset(3, false); // not the default: left alone
    QCOMPARE(store.autosetLevel(), 2);
    store.setAutoset(2, false);
    QCOMPARE(store.autosetLevel(), -1);
    store.setAutoset(3, true);
    store.setAutoset(1, true);
    QCOMPARE(store.autosetLevel(), 1);
}

QTEST_MAIN(TestUserlevelPasswordStore)
#include "tst_userlevelpasswordstore.moc"
