/*
 * Hands Qt one newline-separated rule text; a later setFilterRules call would replace the whole
 * set, not add to it.
 */
#include "platform/desktop/LoggingRules.h"

#include <QLoggingCategory>
#include <QString>

void QuietNoisyLogging() {
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false\n"
                                                    "js=false\n"
                                                    "default.info=false\n"));
}
