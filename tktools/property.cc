// The property list's own destructor (its items go with it).
#include "tktools/property.h"

HProperties::~HProperties() = default;
