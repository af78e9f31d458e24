/*
 * Converts fit methods to and from their stored text through one shared table, and lists them in
 * declaration order.
 */
#include "Engine/analysis/FitMethod.h"

const QList<FitMethod>& allFitMethods()
{
    static const QList<FitMethod> all {FitMethod::crop, FitMethod::bars, FitMethod::blur};
    return all;
}

QString rawValue(FitMethod method)
{
    return rawValueOf(fitMethodRawValues, method);
}

FitMethod fitMethodFromRawValue(const QString& text, FitMethod fallback)
{
    return fromRawValue(fitMethodRawValues, text, fallback);
}
