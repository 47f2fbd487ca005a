#pragma once
// Percent-encoding of the texts that go into the query of the service's page
// addresses: the one URLEncode lives beside the service's address routines
// (service/SharedUtils.h), which need it too.
#include "service/SharedUtils.h"
