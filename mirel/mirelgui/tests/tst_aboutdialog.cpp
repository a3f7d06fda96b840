/*
 * Exercises the about dialog in a scratch working directory: init gives each test a fresh log
 * recorder, makes a new temporary directory current and only then creates the resource pool, and
 * cleanup undoes these in reverse order. Tests read the dialog only through child objects found by
 * object name, and read rich labels through their plain-text rendering, checking styling
 * separately on the raw HTML. Links the dialog hands to the desktop are caught by installing
 * LinkCatcher as the handler for https and file URLs. Modal message boxes are answered through
 * answerNextBox and whenModal, which record what each box showed so it can be compared afterwards.
 */
#include <modaldialogs.h>
#include <recordinghandler.h>

#include <dialogs/aboutdialog.h>

#include <mirelmain/resourcepool.h>

#include <QtTest>

#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocumentFragment>

using namespace mirel;

namespace {
// Renders the label's HTML to the text a reader sees, so the comparisons ignore markup and font
// styling.
QString plainText(const QLabel* label) { return QTextDocumentFragment::fromHtml(label->text()).toPlainText(); }

// Finds a label by object name; the result is null if the dialog has no child of that name.
QLabel* label(QWidget* dialog, const char* name) { return dialog->findChild<QLabel*>(QString::fromLatin1(name)); }

// Takes the links the dialog hands to the desktop.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed over, in order of arrival; tests compare the whole list, so both order and
    // duplicates count.
    QList<QUrl> opened;
public slots:
    // The slot must be named "open" because that name is what setUrlHandler is given, and Qt
    // invokes the handler by that name.
    void open(const QUrl& url) { opened.append(url); }
};
} // namespace

class TestAboutDialog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void namesProductAndVersions();
    void standsInWithoutProductSettings();
    void libraryLinks();
    void linksWithoutDesktopAreLogged();
    void buildInformation();

private:
    // Collects log messages; tests read their titles and levels and clear the records between
    // steps.
    RecordingDispatcher* _log = nullptr;
    QTemporaryDir* _dir = nullptr;
    // The working directory before init, restored in cleanup.
    QString _previous_directory;
    ResourcePool* _pool = nullptr;
};

// The temporary directory becomes current before the pool and every dialog are created, so each
// test starts in an empty working directory.
void TestAboutDialog::init() {
    _log = new RecordingDispatcher;
    // The dialog looks for its files in the current directory.
    _dir = new QTemporaryDir;
    // Remembered so cleanup can switch back before the temporary directory is deleted.
    _previous_directory = QDir::currentPath();
    QDir::setCurrent(_dir->path());
    _pool = new ResourcePool;
}

// Clearing both schemes keeps a catcher from one test from receiving links in the next.
void TestAboutDialog::cleanup() {
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
    delete _pool;
    // The old directory is restored first so the temporary one is not current when it is removed.
    QDir::setCurrent(_previous_directory);
    delete _dir;
    delete _log;
}

void TestAboutDialog::namesProductAndVersions() {
    // The settings file lives in the temporary directory, and the QSettings object outlives the
    // dialog because it is declared first.
    QSettings product(_dir->filePath("product.ini"), QSettings::IniFormat);
    product.setValue("GuiVersionMajor", "2");
    product.setValue("GuiVersionMinor", "3");
    product.setValue("GuiVersionPatch", "0");
    product.setValue("GuiVersionScmRevision", "1a0187b");
    // An empty suffix adds nothing, so the expected version string stays "2.3.0".
    product.setValue("GuiVersionSuffix", "");
    product.setValue("ProductFullName", "Sorvan smart");
    _pool->setProductSettings(&product);

    AboutDialog dialog(_pool);
    QCOMPARE(dialog.windowTitle(), QString("About"));
    // The product label joins a fixed prefix, the full name and major.minor.patch; the revision
    // appears only in the version label.
    QCOMPARE(plainText(label(&dialog, "_ProductLabel")), QString("MIREL Sorvan smart 2.3.0"));
    // The name in bold italic 14 pt, the version in italic.
    QVERIFY(label(&dialog, "_ProductLabel")->text().contains("font-size:14pt; font-weight:bold; font-style:italic\">Sorvan smart<"));
    QVERIFY(label(&dialog, "_ProductLabel")->text().contains("<i>2.3.0</i>"));
    QCOMPARE(label(&dialog, "_VersionLabel")->text(), QString("Version 2.3.0 (revision 1a0187b)"));
    QCOMPARE(dialog.findChild<QGroupBox*>("_InternalGroupBox")->title(), QString("Internal information:"));
    QCOMPARE(label(&dialog, "_MirelVersionLabel")->text(), QString("Mirel Version:"));
    QCOMPARE(label(&dialog, "_MirelVersionValue")->text(), QString("6.0.0"));
    QCOMPARE(label(&dialog, "_VelicSdkVersionLabel")->text(), QString("Velic-SDK Version:"));
    QCOMPARE(label(&dialog, "_VelicSdkVersionValue")->text(), QString("2.0.0"));
    QVERIFY(plainText(label(&dialog, "_ContactLabel")).startsWith("Contact:"));
    QVERIFY(plainText(label(&dialog, "_LibrariesLabel")).startsWith("This software uses:"));
}

// Covers an empty pool and a null pool; both must give the same placeholder text.
void TestAboutDialog::standsInWithoutProductSettings() {
    AboutDialog dialog(_pool);
    QCOMPARE(plainText(label(&dialog, "_ProductLabel")), QString("MIREL <UNKNOWN-PRODUCT> <UNKNOWN-VERSION>"));
    // With no version known, the revision part is left out rather than shown empty.
    QCOMPARE(label(&dialog, "_VersionLabel")->text(), QString("Version <UNKNOWN-VERSION>"));
    AboutDialog without_pool(nullptr);
    QCOMPARE(plainText(label(&without_pool, "_ProductLabel")), QString("MIREL <UNKNOWN-PRODUCT> <UNKNOWN-VERSION>"));
}

void TestAboutDialog::libraryLinks() {
    LinkCatcher desktop;
    // Routing both schemes to the catcher means any web link or local file the dialog opens lands
    // in desktop.opened.
    QDesktopServices::setUrlHandler("https", &desktop, "open");
    QDesktopServices::setUrlHandler("file", &desktop, "open");
    AboutDialog dialog(_pool);
    QLabel* libraries = label(&dialog, "_LibrariesLabel");
    // Library links are internal keys that the dialog resolves itself, not URLs.
    QVERIFY(libraries->text().contains("href=\"about_qt\""));
    QVERIFY(libraries->text().contains("href=\"about_gnu_lgpl\""));

    // No licence file beside the program; one in the working directory
    // (where an older layout looked) is not taken.
    QVERIFY(QDir().mkpath("license"));
    // Empty files suffice because only their existence is in question.
    for (const QString& name : {QString("license/lgpl.txt"), QString("license/LICENSE.txt")}) {
        QFile planted(name);
        QVERIFY(planted.open(QIODevice::WriteOnly));
    }
    QLabel* rights = label(&dialog, "_RightsLabel");
    QVERIFY(rights->text().contains("href=\"about_license\""));
    // The expected path in the message is the license folder beside the executable, which shows
    // the lookup went there and not to the working directory.
    const QString beside = QCoreApplication::applicationDirPath() + "/license/";
    QStringList shown;
    // Armed before the emit because the box is modal; it records the title and text and then
    // closes the box.
    answerNextBox(&shown);
    emit libraries->linkActivated("about_gnu_lgpl");
    // QTRY_COMPARE processes events until the box has been answered or the timeout passes.
    QTRY_COMPARE(shown, QStringList({"License file not found",
                                     QString("Sorry, could not find the license file '%1'").arg(beside + "lgpl.txt")}));
    shown.clear();
    answerNextBox(&shown);
    emit rights->linkActivated("about_license");
    QTRY_COMPARE(shown.value(1), QString("Sorry, could not find the license file '%1'").arg(beside + "LICENSE.txt"));
    QVERIFY(desktop.opened.isEmpty());
    // Both on record as Warnings.
    QCOMPARE(_log->handler->titles(), QStringList({"License file not found", "License file not found"}));
    // Only the first record's level is checked, although both records carry the same title.
    QCOMPARE(_log->handler->records.first().level(), int(LogMessage::Warning));
    // Cleared so the check at the end that nothing is logged counts only the links clicked
    // afterwards.
    _log->handler->records.clear();

    // In a folder the product names (its installed one), they open.
    QTemporaryDir installed;
    for (const QString& name : {QString("lgpl.txt"), QString("LICENSE.txt")}) {
        QFile text(installed.filePath(name));
        QVERIFY(text.open(QIODevice::WriteOnly));
    }
    // The folder is registered statically, so a dialog that already exists uses it and the lookup
    // happens per click; licenseFolders().last() shows it was appended.
    AboutDialog::addLicenseFolder(installed.path());
    QCOMPARE(AboutDialog::licenseFolders().last(), installed.path());
    emit libraries->linkActivated("about_gnu_lgpl");
    emit rights->linkActivated("about_license");
    emit libraries->linkActivated("https://www.boost.org");
    // Local files are handed over as file URLs and plain links unchanged, in the order they were
    // clicked.
    QCOMPARE(desktop.opened, QList<QUrl>({QUrl::fromLocalFile(installed.filePath("lgpl.txt")),
                                          QUrl::fromLocalFile(installed.filePath("LICENSE.txt")),
                                          QUrl("https://www.boost.org")}));

    shown.clear();
    // The callback runs on the next modal QMessageBox; closing it ends the modal loop so the emit
    // can return.
    whenModal<QMessageBox>([&](QMessageBox* box) {
        shown << box->windowTitle();
        box->close();
    });
    emit libraries->linkActivated("about_qt");
    QCOMPARE(shown, QStringList({"About Qt"}));
    // Successful openings and the Qt box leave nothing in the log.
    QCOMPARE(_log->handler->records.size(), 0);
}

void TestAboutDialog::linksWithoutDesktopAreLogged() {
    // The offscreen platform has no desktop to open links with.
    AboutDialog dialog(_pool);
    // With no handler installed, the link is turned into a warning named after it.
    emit label(&dialog, "_LibrariesLabel")->linkActivated("https://www.boost.org");
    QCOMPARE(_log->handler->titles(), QStringList({"Cannot open 'https://www.boost.org'"}));
    QCOMPARE(_log->handler->records.first().level(), int(LogMessage::Warning));
}

void TestAboutDialog::buildInformation() {
    {
        // Built in its own scope so this dialog is gone before the file exists, which shows that
        // the next dialog checks for the file when it is constructed.
        AboutDialog dialog(_pool);
        QVERIFY(dialog.findChild<QPushButton*>("_ShowBuildInformationButton")->isHidden());
        QVERIFY(!label(&dialog, "_NoBuildInformationLabel")->isHidden());
        QCOMPARE(label(&dialog, "_NoBuildInformationLabel")->text(), QString("No Build Information file available"));
    }

    // The relative path puts the file in the temporary working directory, where the dialog looks.
    QFile file("build_information.html");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<h1>Build</h1><p>compiler g++ 12</p>");
    file.close();
    AboutDialog dialog(_pool);
    auto* button = dialog.findChild<QPushButton*>("_ShowBuildInformationButton");
    QVERIFY(!button->isHidden());
    QCOMPARE(button->text(), QString("Show Build Information"));
    QVERIFY(label(&dialog, "_NoBuildInformationLabel")->isHidden());
    button->click();
    auto* view = dialog.findChild<QTextBrowser*>("_BuildInformationView");
    // The view is found as a child of the dialog but is shown as a window of its own.
    QVERIFY(view && view->isVisible() && view->isWindow());
    // The HTML is rendered, so the heading and the paragraph come out as two lines.
    QCOMPARE(view->toPlainText(), QString("Build\ncompiler g++ 12"));

    // Gone meanwhile: the box says why.
    QVERIFY(QFile::remove("build_information.html"));
    QStringList shown;
    answerNextBox(&shown);
    // The button stays visible; the file is read again on each click, and the failure arrives as
    // an "Open error" box carrying the system's error text.
    button->click();
    QCOMPARE(shown, QStringList({"Open error", "Could not open the file 'build_information.html: No such file or "
                                               "directory"}));
}

QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
