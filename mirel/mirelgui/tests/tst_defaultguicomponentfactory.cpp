/*
 * Tests the default GUI component factory. It checks that the factory lists ids 0 through 17 in
 * ascending order and that its "close" sequence starts with id 17. A data-driven check then
 * creates one component per id and compares the object's class name, which is empty for ids that
 * yield no component. Each created component must be parented to the factory and report its own
 * class name as its component name.
 */
#include <components/defaultguicomponentfactory.h>

#include <mirelmain/guicomponent.h>

#include <QtTest>

using mirel::DefaultGuiComponentFactory;

class TestDefaultGuiComponentFactory : public QObject {
    Q_OBJECT
private slots:
    void idsInStartupOrder();
    void componentPerId_data();
    void componentPerId();
};

void TestDefaultGuiComponentFactory::idsInStartupOrder() {
    DefaultGuiComponentFactory factory(nullptr);
    QList<int> expected;
    for (int id = 0; id <= 17; ++id)
        expected.append(id);
    QCOMPARE(factory.componentIds(), expected);
    // The "close" sequence opens with the last default id, 17, while startup order runs from 0
    // upward.
    QCOMPARE(factory.componentSequence("close").first(), 17);
}

void TestDefaultGuiComponentFactory::componentPerId_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("className"); // empty: a null component
    const QStringList classes = {
        "mirel::DefaultLogGuiComponent",
        "mirel::DefaultProductSettingsGuiComponent",
        "mirel::DefaultMainSettingsGuiComponent",
        "mirel::DefaultVelicControllerGuiComponent",
        "mirel::DefaultVelicSystemGuiComponent",
        "", // product's own
        "mirel::DefaultMainWindowSettingsGuiComponent",
        "mirel::DefaultDockWidgetsGuiComponent",
        "mirel::DefaultMainMenuButtonGuiComponent",
        "mirel::DefaultHelpFileButtonGuiComponent",
        "mirel::DefaultStatusBarGuiComponent",
        "",
        "mirel::DefaultWidgetIntegratorGuiComponent",
        "", // product's device control builder
        "mirel::DefaultStyleSheetGuiComponent",
        "mirel::DefaultMainWindowShowerGuiComponent",
        "mirel::DefaultAutoconnectOnStartupGuiComponent",
        "mirel::DefaultAutosetUserlevelOnConnectGuiComponent",
        "", // beyond the defaults
    };
    // Rows are named by the id as text, for example "5", so a failing row points straight at its
    // id. The list holds 19 entries, so row 18 checks that an id past the defaults gives null.
    for (int id = 0; id < classes.size(); ++id)
        QTest::newRow(qPrintable(QString::number(id))) << id << classes.at(id);
}

void TestDefaultGuiComponentFactory::componentPerId() {
    QFETCH(int, id);
    QFETCH(QString, className);
    DefaultGuiComponentFactory factory(nullptr);
    mirel::GuiComponent* component = factory.createComponent(id);
    // A null component yields a null QString, which compares equal to the empty entries in the
    // table, so null rows pass without a separate branch.
    QCOMPARE(component ? QString(component->metaObject()->className()) : QString(), className);
    if (component) {
        // The factory is the QObject parent, so the component is deleted together with the
        // stack-allocated factory when the row ends.
        QCOMPARE(component->parent(), &factory);
        QCOMPARE(component->componentName(), className);
    }
}

QTEST_MAIN(TestDefaultGuiComponentFactory)
#include "tst_defaultguicomponentfactory.moc"
