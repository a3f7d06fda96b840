/*
 * Tests mirel::dataFilePath by creating an empty file in a temporary working directory, in the
 * installed share folder next to the test program, in both or in neither, and checking which path
 * comes back for a relative name.
 */
#include <mirelmain/datafile.h>

#include <QtTest>
#include <QTemporaryDir>

// Files named relative to the working directory: there first, else where the
// installed program keeps them (../share/<program>/ from its folder).
class TestDataFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lookup_data();
    void lookup();

private:
    // QVERIFY in a helper returns only from the helper; the failure is still recorded for the test
    // row.
    static void touch(const QString& path) {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // One temporary folder serves all rows; each row removes its own working-directory file at the
    // end.
    QTemporaryDir _work;
    QString _installed; // <test's folder>/../share/tst_datafile
    QString _previous;
};

void TestDataFile::init() {
    QVERIFY(_work.isValid());
    _previous = QDir::currentPath();
    // Relative names now resolve inside the temporary folder; cleanup restores the previous
    // directory.
    QVERIFY(QDir::setCurrent(_work.path()));
    const QFileInfo program(QCoreApplication::applicationFilePath());
    // For example, a program at /opt/x/bin/tst_datafile gives /opt/x/share/tst_datafile.
    _installed = QDir::cleanPath(program.absolutePath() + QStringLiteral("/../share/") + program.fileName());
    // Leftovers from an earlier run would otherwise decide the lookup.
    QDir(_installed).removeRecursively();
}

void TestDataFile::cleanup() {
    QDir(_installed).removeRecursively();
    QDir::setCurrent(_previous);
}

void TestDataFile::lookup_data() {
    QTest::addColumn<bool>("in_working_dir");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("expected"); // "work" or "installed"
    QTest::newRow("only beside the working directory") << true << false << "work";
    QTest::newRow("both: the working directory wins") << true << true << "work";
    QTest::newRow("only installed") << false << true << "installed";
    QTest::newRow("nowhere: the working directory's path, for the message") << false << false << "work";
}

void TestDataFile::lookup() {
    QFETCH(bool, in_working_dir);
    QFETCH(bool, installed);
    QFETCH(QString, expected);
    const QString relative = QStringLiteral("license/lgpl.txt");
    const QString work_path = QDir::current().absoluteFilePath(relative);
    const QString installed_path = _installed + QLatin1Char('/') + relative;
    if (in_working_dir)
        touch(work_path);
    if (installed)
        touch(installed_path);
    const QString found = mirel::dataFilePath(relative);
    if (expected == QLatin1String("installed"))
        QCOMPARE(QFileInfo(found).canonicalFilePath(), QFileInfo(installed_path).canonicalFilePath());
    else
        QCOMPARE(found, work_path);
    // The installed copy is removed by cleanup together with its folder.
    QFile::remove(work_path);
}

QTEST_MAIN(TestDataFile)
#include "tst_datafile.moc"
