// The bases of the page objects that "Command" hands out. They add nothing to HObject: a page
// object answers by name through the dispatch tables of objstore/dispatch.h.
#pragma once

#include "objstore/object.h"

class HCommand : public HObject {};
class HDBBaseCommand : public HCommand {};
