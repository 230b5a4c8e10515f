// The main menu loop and the exit confirmation.
#pragma once

// Set when the user has confirmed the exit; ends the main menu loop.
extern bool quitRequested;

void mainMenu();
bool exitToDos();
// The ending after the main menu: normal cursor and colours, a clear screen.
void endProgram();
