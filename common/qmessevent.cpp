#include "qmessevent.h"

QMessEvent::~QMessEvent() = default;
