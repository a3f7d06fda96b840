#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

namespace mirel {

// Files the program opens by a path relative to the working directory (the
// manual, the licence text, the build information) are there when it runs
// from its own folder. An installed program runs from anywhere: then the
// same relative path is looked up where it is installed,
// <program's folder>/../share/<program's name>/. Returns the working
// directory's path when neither exists, for the caller's message.
inline QString dataFilePath(const QString& relative) {
    const QString local = QDir::current().absoluteFilePath(relative);
    if (QFileInfo::exists(local) || !QCoreApplication::instance())
        return local;
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString installed = QDir::cleanPath(program.absolutePath() + QStringLiteral("/../share/") +
                                              program.fileName() + QLatin1Char('/') + relative);
    return QFileInfo::exists(installed) ? installed : local;
}

} // namespace mirel
