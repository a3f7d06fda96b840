#pragma once

#include <mirelmain/logmessage.h>

#include <QString>

// Internal Fatal Errors of the device layer: a broken invariant, reported at
// the place it was found. What a Fatal Error does (end the application) is
// the log dispatcher's business.
#define MIREL_VELIC_ASSERT_FAILED(condition_text)                                                                      \
    mirel::LogMessage::assertionFailed(QStringLiteral(condition_text), __LINE__, QString::fromLatin1(Q_FUNC_INFO),     \
                                       QStringLiteral(__FILE__))

#define MIREL_VELIC_FATAL(title_text)                                                                                  \
    mirel::LogMessage(mirel::LogMessage::FatalError)                                                                   \
        .setInternal(true)                                                                                             \
        .setTitle(title_text)                                                                                          \
        .setLocation(__LINE__, QString::fromLatin1(Q_FUNC_INFO), QStringLiteral(__FILE__))                             \
        .dispatch()
