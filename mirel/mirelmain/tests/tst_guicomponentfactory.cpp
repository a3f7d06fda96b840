/*
 * Tests GuiComponentFactory through FixtureFactory, which starts with a list of ids. Covered are
 * the order of the component sequence for a job (ids in order, extra ids inserted by position,
 * reversed for "close"), creating components only once while honouring preset or null entries,
 * destroying only the factory's own components in reverse, and which jobs a component with job
 * flags takes part in.
 */
#include <fixturecomponents.h>

#include <QtTest>

using mirel::GuiComponentFactory;

using Insert = QPair<int, int>;

class TestGuiComponentFactory : public QObject {
    Q_OBJECT
private slots:
    void sequences_data();
    void sequences();
    void baseFactoryHasNoComponents();
    void createsOnceWithPresetsFirst();
    void destroysOwnComponentsInReverse();
    void defaultComponentTakesPartOnlyInItsJobs_data();
    void defaultComponentTakesPartOnlyInItsJobs();
};

void TestGuiComponentFactory::sequences_data() {
    QTest::addColumn<QList<Insert>>("inserts");
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("ids") << QList<Insert>{} << QByteArray("setup") << QList<int>{0, 1, 2};
    QTest::newRow("close reverses") << QList<Insert>{} << QByteArray("close") << QList<int>{2, 1, 0};
    // Only the exact name "close" reverses the order.
    QTest::newRow("close is case-sensitive") << QList<Insert>{} << QByteArray("Close") << QList<int>{0, 1, 2};
    QTest::newRow("append") << QList<Insert>{{18, -1}} << QByteArray("setup") << QList<int>{0, 1, 2, 18};
    QTest::newRow("appended closes first") << QList<Insert>{{18, -1}} << QByteArray("close")
                                           << QList<int>{18, 2, 1, 0};
    // Inserting at index 1 puts 7 before the former second entry; the empty job name keeps the
    // forward order.
    QTest::newRow("insert at index") << QList<Insert>{{7, 1}} << QByteArray("") << QList<int>{0, 7, 1, 2};
    // Both inserts use index 1, so the later one, 8, ends up in front of 7.
    QTest::newRow("later insert goes in front") << QList<Insert>{{7, 1}, {8, 1}} << QByteArray("process")
                                                << QList<int>{0, 8, 7, 1, 2};
    // Each index counts against the sequence as it stands: after appending 9 the sequence is
    // 0,1,2,9, and index 4 is its end.
    QTest::newRow("inserts build on each other") << QList<Insert>{{9, -1}, {7, 4}} << QByteArray("")
                                                 << QList<int>{0, 1, 2, 9, 7};
}

void TestGuiComponentFactory::sequences() {
    QFETCH(QList<Insert>, inserts);
    QFETCH(QByteArray, job);
    QFETCH(QList<int>, expected);

    FixtureFactory factory({0, 1, 2}, nullptr);
    for (const Insert& insert : inserts)
        factory.insertIntoSequence(insert.first, insert.second);
    QCOMPARE(factory.componentSequence(job.constData()), expected);
}

void TestGuiComponentFactory::baseFactoryHasNoComponents() {
    GuiComponentFactory factory(nullptr);
    QVERIFY(factory.componentIds().isEmpty());
    QVERIFY(!factory.createComponent(0));
    // With nothing to create, createComponents still succeeds.
    QVERIFY(factory.createComponents());
    QVERIFY(factory.componentSequence("setup").isEmpty());
}

void TestGuiComponentFactory::createsOnceWithPresetsFirst() {
    QStringList journal;
    FixtureFactory factory({0, 1, 2}, &journal);
    FixtureComponent preset(10, &journal, nullptr);
    factory.setComponent(1, &preset);
    // A null preset marks the id as deliberately empty, so no component is created for it.
    factory.setComponent(2, nullptr);
    factory.insertIntoSequence(18, -1);

    QVERIFY(factory.createComponents());
    // Only ids with no preset are created: 0 from the list and 18 from the insert.
    QCOMPARE(factory.created, QList<int>({0, 18}));
    QVERIFY(factory.component(0));
    QCOMPARE(factory.component(1), &preset);
    QVERIFY(!factory.component(2));
    QVERIFY(factory.component(18));
    QVERIFY(!factory.component(99));

    // A second call returns false and creates nothing more.
    QVERIFY(!factory.createComponents());
    QCOMPARE(factory.created, QList<int>({0, 18}));

    // A component deleted from outside reads as null in the factory afterwards.
    delete factory.component(18);
    QVERIFY(!factory.component(18));
}

void TestGuiComponentFactory::destroysOwnComponentsInReverse() {
    QStringList journal;
    FixtureFactory factory({0, 1, 2}, &journal);
    FixtureComponent preset(1, &journal, nullptr);
    factory.setComponent(1, &preset);
    // Id 5 goes in front, so the sequence is 5,0,1,2 and teardown runs 2,0,5, skipping the preset
    // 1.
    factory.insertIntoSequence(5, 0);
    factory.createComponents();

    factory.destroyComponents();
    // The preset belongs to whoever made it.
    QCOMPARE(journal, QStringList({"2:deleted", "0:deleted", "5:deleted"}));
    QCOMPARE(factory.component(1), &preset);
}

void TestGuiComponentFactory::defaultComponentTakesPartOnlyInItsJobs_data() {
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<bool>("executed");
    QTest::newRow("setup") << QByteArray("setup") << true;
    QTest::newRow("close") << QByteArray("close") << true;
    QTest::newRow("process is not its job") << QByteArray("process") << false;
    QTest::newRow("unknown job") << QByteArray("restart") << false;
    QTest::newRow("names are case-sensitive") << QByteArray("Setup") << false;
}

void TestGuiComponentFactory::defaultComponentTakesPartOnlyInItsJobs() {
    QFETCH(QByteArray, job);
    QFETCH(bool, executed);
    QStringList journal;
    // The flags limit the component to the setup and close jobs.
    FixtureComponent component(3, &journal, nullptr,
                               FixtureComponent::SetupJob | FixtureComponent::CloseJob);
    // isJobExecutable answers true in every row, including unknown names; taking part shows only
    // in execute's result and the journal.
    QVERIFY(component.isJobExecutable(job.constData(), false));
    QCOMPARE(component.execute(job.constData()), executed);
    QCOMPARE(journal, executed ? QStringList{"3:" + QString::fromLatin1(job)} : QStringList());
}

QTEST_GUILESS_MAIN(TestGuiComponentFactory)
#include "tst_guicomponentfactory.moc"
