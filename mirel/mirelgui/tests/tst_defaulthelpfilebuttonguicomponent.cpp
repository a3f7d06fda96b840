/*
 * Tests the help-file button component's "setup" job against a resource pool. Setup needs both a
 * "HelpFileName" key in the product settings and a help button resource. Each missing piece makes
 * setup fail and logs one titled message, and the button gets its "HelpButton" stylesheet role
 * only on success. A second test checks that the manual path is resolved under the current
 * directory, and that clicking the button when no such file exists shows a "Manual not found" box.
 */
#include <recordinghandler.h>

#include <components/defaulthelpfilebuttonguicomponent.h>

#include <mirelmain/resourcepool.h>

#include <QtTest>

#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

using namespace mirel;

class TestDefaultHelpFileButtonGuiComponent : public QObject {
    Q_OBJECT
private slots:
    void needsHelpFileNameAndButton_data();
    void needsHelpFileNameAndButton();
    void missingManualIsReported();
};

void TestDefaultHelpFileButtonGuiComponent::needsHelpFileNameAndButton_data() {
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<bool>("withButton");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("both") << true << true << QStringList();
    QTest::newRow("no key") << false << true << QStringList({"Key not found in ProductSettings"});
    QTest::newRow("no button") << true << false << QStringList({"Resource not available"});
}

void TestDefaultHelpFileButtonGuiComponent::needsHelpFileNameAndButton() {
    QFETCH(bool, withKey);
    QFETCH(bool, withButton);
    QFETCH(QStringList, titles);

    RecordingDispatcher log;
    // The product settings live in a temporary directory, so each row starts from an empty ini
    // file that is removed afterwards.
    QTemporaryDir dir;
    QSettings product(dir.filePath("product.ini"), QSettings::IniFormat);
    if (withKey)
        product.setValue("HelpFileName", "manual.pdf");
    ResourcePool pool;
    pool.setProductSettings(&product);
    QPushButton button;
    if (withButton)
        pool.setResource(&button, ResourcePool::HelpButtonId);

    DefaultHelpFileButtonGuiComponent component(&pool);
    // Setup must succeed exactly when no error title is expected. The "no key" row, for instance,
    // expects false and the single title "Key not found in ProductSettings".
    QCOMPARE(component.execute("setup"), titles.isEmpty());
    QCOMPARE(log.handler->titles(), titles);
    // On failure the property is never set, so toString() gives an empty string, which is compared
    // here.
    QCOMPARE(button.property("StyleSheetRole").toString(), QString(titles.isEmpty() ? "HelpButton" : ""));
}

void TestDefaultHelpFileButtonGuiComponent::missingManualIsReported() {
    QTemporaryDir dir;
    QSettings product(dir.filePath("product.ini"), QSettings::IniFormat);
    product.setValue("HelpFileName", "manual.pdf");
    ResourcePool pool;
    pool.setProductSettings(&product);
    QPushButton button;
    pool.setResource(&button, ResourcePool::HelpButtonId);
    DefaultHelpFileButtonGuiComponent component(&pool);
    QVERIFY(component.execute("setup"));
    // The path is the working directory plus "/data/manual/" plus the stored name, for example
    // ".../data/manual/manual.pdf". No file exists there during the test.
    QCOMPARE(component.helpFilePath(), QDir::currentPath() + "/data/manual/manual.pdf");

    QStringList shown;
    // The message box is modal, so click() blocks inside it. A zero-delay timer runs from the
    // box's own event loop, copies its title and text, and closes it so that click() can return.
    QTimer::singleShot(0, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown << box->windowTitle() << box->text();
            box->close();
        }
    });
    button.click();
    QCOMPARE(shown, QStringList({"Manual not found", "Could not find manual " + component.helpFilePath()}));
}

QTEST_MAIN(TestDefaultHelpFileButtonGuiComponent)
#include "tst_defaulthelpfilebuttonguicomponent.moc"
