/*
 * Tests MirelSettings: where its settings store lives, the StyleSheetRole dynamic property, and
 * buildStyleSheet. buildStyleSheet reads an ini file of instructions, replaces variable keys in
 * the listed template files with their values and concatenates the results. Each data row writes a
 * template and an instructions file into a shared temporary directory, fills the template path
 * into the instructions and compares the built style sheet. The last two tests check the Error
 * records for missing files; a successful build must log nothing.
 */
#include <recordinghandler.h>

#include <mirelmain/mirelsettings.h>

#include <QtTest>

#include <QTemporaryDir>

using mirel::MirelSettings;

class TestMirelSettings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void storeIsNamedAfterApplication();
    void styleSheetRoleIsDynamicProperty();
    void buildsStyleSheet_data();
    void buildsStyleSheet();
    void missingInstructionsFileIsAnError();
    void missingTemplateIsSkippedWithError();

private:
    QString write(const QString& name, const QString& content);
    // Shared by all test functions and rows; files of the same name are overwritten.
    QTemporaryDir _dir;
};

// Runs before each test, so no test writes into a directory that failed to be created.
void TestMirelSettings::init() { QVERIFY(_dir.isValid()); }

QString TestMirelSettings::write(const QString& name, const QString& content) {
    QFile file(_dir.filePath(name));
    // An empty path tells the caller the file could not be written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return QString();
    file.write(content.toUtf8());
    // The QFile closes when it goes out of scope, so the content is on disk before buildStyleSheet
    // reads it.
    return file.fileName();
}

void TestMirelSettings::storeIsNamedAfterApplication() {
    QCoreApplication::setApplicationName("Sorvan smart");
    // The given name is the file stem, the application name the directory, and the organization is
    // fixed whatever the application sets.
    MirelSettings settings("mirel");
    QCOMPARE(settings.format(), QSettings::IniFormat);
    QCOMPARE(settings.scope(), QSettings::UserScope);
    QCOMPARE(settings.organizationName(), QString("Ostrel"));
    // The actual file name is printed if the check fails.
    QVERIFY2(settings.fileName().endsWith("/Ostrel/Sorvan smart/mirel.ini"), qPrintable(settings.fileName()));
}

void TestMirelSettings::styleSheetRoleIsDynamicProperty() {
    QWidget widget;
    MirelSettings::setStyleSheetRole(&widget, "MainMenuButton");
    QCOMPARE(widget.property("StyleSheetRole").toString(), QString("MainMenuButton"));
    // A null widget is expected to be ignored without crashing.
    MirelSettings::setStyleSheetRole(nullptr, "ignored");
}

void TestMirelSettings::buildsStyleSheet_data() {
    QTest::addColumn<QString>("instructions"); // %1 = the template file
    QTest::addColumn<QString>("templateText");
    QTest::addColumn<QString>("expected");

    // Without a Templates key there is nothing to fill, so the result is empty; a quoted value
    // such as "#111111" fills in without its quotes.
    QTest::newRow("variables only") << "__C__=\"#111111\"\n" << "x { color: __C__; }" << "";
    QTest::newRow("top level") << "__C__=\"#111111\"\nTemplates=\"%1\"\n" << "x { color: __C__; }"
                               << "x { color: #111111; }";
    // A lower-case templates key and an unquoted value both work.
    QTest::newRow("key name in any case") << "__C__=red\ntemplates=\"%1\"\n" << "__C__" << "red";
    // Each listed template is filled and appended, so listing one twice doubles the output.
    QTest::newRow("template used twice") << "__C__=a\nTemplates=\"%1\", \"%1\"\n" << "__C__;" << "a;a;";
    // Each group with its own Templates adds output after the top level, using the top-level
    // variables with its own values overriding them: 'top kept|' then 'group kept|'.
    QTest::newRow("groups inherit and override")
        << "__C__=top\n__D__=kept\nTemplates=\"%1\"\n[Group]\n__C__=group\nTemplates=\"%1\"\n"
        << "__C__ __D__|" << "top kept|group kept|";
    // Group A's override does not reach group B, which sees the top-level value again; the top
    // level lists no templates, so only A and B contribute.
    QTest::newRow("override stays in its group")
        << "__C__=top\n[A]\n__C__=a\nTemplates=\"%1\"\n[B]\nTemplates=\"%1\"\n" << "__C__|" << "a|top|";
    // A nested group inherits from both its parent group and the top level.
    QTest::newRow("nested groups") << "__C__=top\n[A]\n__D__=a\n[A/Inner]\n__C__=inner\nTemplates=\"%1\"\n"
                                   << "__C__ __D__" << "inner a";
    // The shorter key sorts first and is replaced first.
    QTest::newRow("ascending key order") << "@X=1\n@XL=2\nTemplates=\"%1\"\n" << "@XL @X" << "1L 1";
}

void TestMirelSettings::buildsStyleSheet() {
    QFETCH(QString, instructions);
    QFETCH(QString, templateText);
    QFETCH(QString, expected);

    RecordingDispatcher log;
    const QString templ = write("template.qss", templateText);
    // %1 in the instructions becomes the template's path.
    const QString file = write("instructions.ini", instructions.arg(templ));
    QCOMPARE(MirelSettings::buildStyleSheet(file), expected);
    QVERIFY(log.handler->records.isEmpty());
}

void TestMirelSettings::missingInstructionsFileIsAnError() {
    RecordingDispatcher log;
    const QString missing = _dir.filePath("none.ini");
    // A missing instructions file gives an empty style sheet and a single Error record naming the
    // path.
    QCOMPARE(MirelSettings::buildStyleSheet(missing), QString());
    QCOMPARE(log.handler->titles(), QStringList{QString("Stylesheet instructions file '%1' does not exist").arg(missing)});
    QCOMPARE(log.handler->records.first().level(), int(mirel::LogMessage::Error));
}

void TestMirelSettings::missingTemplateIsSkippedWithError() {
    RecordingDispatcher log;
    const QString present = write("present.qss", "p{}");
    const QString missing = _dir.filePath("missing.qss");
    // The missing template comes first, showing that a failure does not stop the templates after
    // it.
    const QString file = write("instructions.ini", QString("Templates=\"%1\", \"%2\"\n").arg(missing, present));
    QCOMPARE(MirelSettings::buildStyleSheet(file), QString("p{}"));
    // Exactly one record, for the missing file only.
    QCOMPARE(log.handler->titles(), QStringList{QString("Cannot open stylesheet template '%1'").arg(missing)});
}

QTEST_MAIN(TestMirelSettings)
#include "tst_mirelsettings.moc"
