/*
 * Tests the stylesheet component. selectStyleSheet picks the main instructions file from a known
 * set of choices, and an unknown choice keeps the previous pick. "setup" applies the main
 * instructions first and then any integrated instructions file to the application stylesheet. A
 * missing main file is logged but does not make setup fail.
 */
#include <recordinghandler.h>

#include <components/defaultstylesheetguicomponent.h>

#include <mirelmain/resourcepool.h>

#include <QtTest>

#include <QTemporaryDir>

using namespace mirel;

class TestDefaultStyleSheetGuiComponent : public QObject {
    Q_OBJECT
private slots:
    // The application stylesheet is global, so it is reset after each test to keep tests from
    // affecting one another.
    void cleanup() { qApp->setStyleSheet(QString()); }
    void selectorChoosesInstructions_data();
    void selectorChoosesInstructions();
    void appliesMainThenIntegrated();
};

void TestDefaultStyleSheetGuiComponent::selectorChoosesInstructions_data() {
    QTest::addColumn<QList<int>>("choices");
    QTest::addColumn<QString>("path");
    QTest::newRow("default") << QList<int>{} << ":/stylesheet/default_stylesheet.ini";
    QTest::newRow("compact") << QList<int>{1} << ":/stylesheet/compact_stylesheet.ini";
    QTest::newRow("back to default") << QList<int>{1, 0} << ":/stylesheet/default_stylesheet.ini";
    // Choice 2 is not a known selection, so the compact file chosen just before stays selected.
    QTest::newRow("unknown keeps previous") << QList<int>{1, 2} << ":/stylesheet/compact_stylesheet.ini";
}

void TestDefaultStyleSheetGuiComponent::selectorChoosesInstructions() {
    QFETCH(QList<int>, choices);
    QFETCH(QString, path);
    // A null pool is enough here, because selecting a file only changes the component.
    DefaultStyleSheetGuiComponent component(nullptr);
    for (int choice : choices)
        component.selectStyleSheet(choice);
    QCOMPARE(component.mainInstructionsFile(), path);
}

void TestDefaultStyleSheetGuiComponent::appliesMainThenIntegrated() {
    RecordingDispatcher log;
    QTemporaryDir dir;
    QFile templ(dir.filePath("extra.qss"));
    QVERIFY(templ.open(QIODevice::WriteOnly));
    // The template holds the placeholder "__C__". The ini file below maps it to a colour and lists
    // the template under "Templates", so setup's substitution yields "QLabel { color: #123456; }".
    templ.write("QLabel { color: __C__; }");
    templ.close();
    // Each temporary QSettings writes its key when it is destroyed at the end of the statement.
    // The second one reopens the same file and adds its key.
    QSettings(dir.filePath("extra.ini"), QSettings::IniFormat).setValue("__C__", "#123456");
    QSettings(dir.filePath("extra.ini"), QSettings::IniFormat).setValue("Templates", templ.fileName());

    ResourcePool pool;
    DefaultStyleSheetGuiComponent component(&pool);
    // Without the product's resources the main instructions are missing.
    QVERIFY(component.execute("setup"));
    // With the main file missing, nothing is applied, yet setup still returns true.
    QCOMPARE(qApp->styleSheet(), QString());
    QCOMPARE(log.handler->titles(),
             QStringList({"Stylesheet instructions file ':/stylesheet/default_stylesheet.ini' does not exist"}));

    log.handler->records.clear();
    component.setIntegratedStyleSheet(dir.filePath("extra.ini"));
    QVERIFY(component.execute("setup"));
    QCOMPARE(qApp->styleSheet(), QString("QLabel { color: #123456; }"));
    // The single record is the same missing-main-file message. The integrated sheet is applied
    // regardless.
    QCOMPARE(log.handler->records.size(), 1);
}

QTEST_MAIN(TestDefaultStyleSheetGuiComponent)
#include "tst_defaultstylesheetguicomponent.moc"
