#pragma once
// The sound of a scan's answer. A clerk scanning a room looks at the shelf, not at the
// screen, so each kind of answer has a tune of its own, played on the sound card through
// ALSA while the program goes on. Where no sound card answers (a remote session, a machine
// without one), the system bell rings once per note instead.
#include "data/Contagem.h"

namespace sinal
{
// Starts the answer's tune and returns at once.
void toca(contagem::Resposta r);
} // namespace sinal
