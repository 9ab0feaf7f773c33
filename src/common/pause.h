// SPDX-License-Identifier: MIT

#pragma once

namespace keltra {

// A counted busy loop of `count` iterations with no visible effect and no time base. Every
// iteration looks at the break request.
void Pause(int count);

}  // namespace keltra
