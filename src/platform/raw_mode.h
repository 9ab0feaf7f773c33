// SPDX-License-Identifier: MIT

// Raw mode on the keyboard terminal, entered and left over one saved state: the settings the
// terminal had when keltra found it, kept for the whole run so that every way out, a signal
// handler's too, gives them back.
#pragma once

namespace keltra::platform {

// Keeps the settings of the terminal `fd` as they were found, once for the run, so that every
// way out gives them back, also after the generator changed them. False when `fd` is not a
// terminal.
bool SaveTerminalSettings(int fd);

// Raw mode on the terminal whose settings were saved (saving those of `fd` when none were):
// the terminal then reads key by key, unechoed (no line editing, no CR/LF changes, one byte
// is enough for a read), while the interrupt key still raises SIGINT. Applied at once and
// never flushing what was typed ahead. False when the terminal refuses it.
[[nodiscard]] bool EnterRawMode(int fd);
// Puts the saved settings back. Safe to call from a signal handler.
void LeaveRawMode();

// The terminal lent to another program: the saved settings with echo off, so that keys typed
// meanwhile (and the interrupt key's ^C) never land on keltra's screen; a program that wants
// its keys echoed turns echo on itself. Safe to call from a signal handler; false when no
// settings were saved or the terminal refuses them.
[[nodiscard]] bool LendWithoutEcho();

// Waits for one key on the terminal `fd`, unechoed and without Enter, the interrupt key a
// key too, after throwing away what was typed before; the terminal's settings are given back
// afterwards. Allocates nothing, for when memory has run out. False when `fd` is no terminal.
bool AwaitOneKeyNow(int fd);

// Whether raw mode is on (entered and not left since).
bool RawModeIsOn();

// The terminal whose settings were saved (-1: none yet).
int RawModeTerminal();

// Whether raw mode entered from now on makes the interrupt key a key like any other, read as
// its byte, instead of raising SIGINT (the wait for one key).
void TakeInterruptAsKey(bool as_key);

}  // namespace keltra::platform
