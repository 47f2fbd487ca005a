#pragma once
// The login's blocking requests run through CallWithMessages
// (platform/MessageWaits.h): on a short-lived thread of their own while the
// UI thread keeps serving its messages.
#include "platform/MessageWaits.h"
