# The shell: the way into and out of the graphical setup.
list(APPEND ORN_FRONTEND_SOURCES
  # Mode, scale, pointer, image package; the way out and the reset.
  shell/Shell.cpp
  # The desktop, the compositor and the router's root.
  shell/Desktop.cpp
  # The run of setup: pages, post-manager dialogs, boot menu, main loop.
  shell/RunGuiSetup.cpp
  # The graphical boot menu POST asks for.
  shell/GuiBootMenu.cpp
  # Fonts from the firmware volumes; the growing string read.
  shell/Resources.cpp
  # The setup pages' entry and exit; the flash utility's entry.
  shell/SetupPages.cpp
)
