/*
 * Runs one named job over the factory's components in the order the factory's sequence gives. It
 * counts how each component ended, logs a summary and returns the number that ran.
 */
#include <mirelmain/defaultguicomposer.h>

#include <mirelmain/guicomponent.h>
#include <mirelmain/guicomponentfactory.h>
#include <mirelmain/logmessage.h>

namespace mirel {

DefaultGuiComposer::DefaultGuiComposer(GuiComponentFactory* factory, QObject* parent) : GuiComposer(factory, parent) {
    if (factory)
        factory->createComponents();
}

// Without a factory nothing is visited and no summary record is written.
int DefaultGuiComposer::runJob(const char* job) {
    GuiComponentFactory* f = factory();
    if (!f)
        return 0;
    const QList<int> sequence = f->componentSequence(job);
    int executed = 0;
    int not_executed = 0;
    int null_components = 0;
    // A refusing component only raises not_executed. For example, with four ids, one null and one
    // refusing, the result is Executed 2, NotExecuted 1 and NullComponents 1.
    for (int id : sequence) {
        GuiComponent* c = f->component(id);
        if (!c)
            ++null_components;
        else if (c->execute(job))
            ++executed;
        else
            ++not_executed;
    }
    LogMessage(LogMessage::Debug)
        .setTitle(QStringLiteral("GuiComposer job execution summery"))
        .setMessage(QStringLiteral("Job:'%1' - Executed:'%2' NotExecuted:'%3' - ComponentSequenceSize:'%4' "
                                   "NullComponents:'%5'")
                        .arg(QString::fromLatin1(job))
                        .arg(executed)
                        .arg(not_executed)
                        .arg(sequence.size())
                        .arg(null_components))
        .dispatch();
    // Callers get only the executed count; nulls and refusals appear only in the record.
    return executed;
}

} // namespace mirel
