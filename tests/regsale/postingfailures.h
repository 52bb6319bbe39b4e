#pragma once
// The failures a posting run told, one a line: what a test compares.
#include <QString>
#include <QStringList>

#include "managment/goodspostings.h"

inline QString postingFailures(const GoodsPostings::Outcome &o)
{
    QStringList out;
    for (const GoodsPostings::Failure &f : o.failures)
        out << f.text();
    return out.join('\n');
}
