#pragma once
// The card-polling thread: waits for the reader, then reads the card every poll interval
// and, on a change of card, sends the follow-up commands, replaces the link's last card
// record and posts ID_CARD_CHANGED.
#include "link/port.h"

// The thread body handed to CPort::SetCheckerProc.
void CheckingCard(CPort* port);

// Hands the port this module's polling thread body and card read, the two together.
void UseCardPolling(CPort& port);

// One poll: read, compare on type, code and key, follow up and report a change.
void PollStep(CPort& port);
