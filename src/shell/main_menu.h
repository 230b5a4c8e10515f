// The main menu loop and the exit confirmation.
#pragma once

void mainMenu();
bool exitToDos();
// The ending after the main menu: normal cursor and colours, a clear screen.
void endProgram();
