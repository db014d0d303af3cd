/* The FreeType modules of the firmware image: TrueType fonts (the driver and
   its SFNT tables), the smooth rasteriser, and the auto-hinter, which is
   what hints TrueType glyphs in the light hinting the graphics kit asks for. */
FT_USE_MODULE(FT_Driver_ClassRec, tt_driver_class)
FT_USE_MODULE(FT_Module_Class, sfnt_module_class)
FT_USE_MODULE(FT_Module_Class, autofit_module_class)
FT_USE_MODULE(FT_Renderer_Class, ft_smooth_renderer_class)
