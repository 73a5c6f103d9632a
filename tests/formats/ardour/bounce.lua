-- Bounces a track through one plug-in, in a session of its own on the "None (Dummy)" backend, to
-- FOLDER/NAME.wav in 32-bit float (the preset polflip-float.preset), and prints the plug-in's
-- maker, category, latency and presets as Ardour sees them:
--   ardour7-lua bounce.lua FOLDER NAME TYPE ID CHANNELS VALUES [TAKE,LAG]
-- TYPE is LV2, LADSPA or none (the track without a plug-in), ID the plug-in's URI or unique ID,
-- CHANNELS the track's, VALUES those of its first controls, comma-separated, or preset=NAME for
-- one of its presets. The track's signal is one second of the test source that
-- polflip_test_source.lua makes, its take TAKE (0: the tone) with the right channel LAG frames
-- late; after the export the plug-in's output controls are printed as "readings LABEL VALUE, ...".
-- One session per process: the tool does not always get through a third one.
local folder, name, kind, id, channels, values = arg[1], arg[2], arg[3], arg[4], tonumber (arg[5]), arg[6] or ""
local take, lag = string.match (arg[7] or "0,0", "^(%d+),(%d+)$")
assert (take, "TAKE,LAG: two whole numbers")
assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no dummy backend")
local session = create_session (folder .. "/session-" .. name, "bounce", 48000)
assert (session, "no session")

local track = session:new_audio_track (channels, channels, nil, 1, "Track", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local source = ARDOUR.LuaAPI.new_luaproc (session, "Polflip Test Source")
assert (not source:isnil (), "no test source")
assert (track:add_processor_by_index (source, 0, nil, true) == 0)
assert (ARDOUR.LuaAPI.set_processor_param (source, 0, tonumber (take)))
assert (ARDOUR.LuaAPI.set_processor_param (source, 1, tonumber (lag)))
local plugin = nil
if kind ~= "none" then
	local info = ARDOUR.LuaAPI.new_plugin_info (id, ARDOUR.PluginType[kind])
	assert (not info:isnil (), "Ardour does not list " .. id)
	local preset = string.match (values, "^preset=(.*)$") or ""
	plugin = ARDOUR.LuaAPI.new_plugin (session, id, ARDOUR.PluginType[kind], preset)
	assert (not plugin:isnil (), "no plug-in " .. id)
	assert (track:add_processor_by_index (plugin, 1, nil, true) == 0)
	local index = 0
	for value in string.gmatch (preset == "" and values or "", "[^,]+") do
		assert (ARDOUR.LuaAPI.set_processor_param (plugin, index, tonumber (value)))
		index = index + 1
	end
	local presets = {}
	for record in info:get_presets (false):iter () do presets[#presets + 1] = record.label end
	table.sort (presets)
	print (string.format ("maker '%s', category '%s', latency %d, presets '%s'", info.creator, info.category,
	                      plugin:signal_latency (), table.concat (presets, ", ")))
end

local export = session:simple_export ()
export:set_folder (folder)
export:set_name (name)
export:set_range (0, 48000)
assert (export:set_preset ("5a1f0e2c-7d3b-4c6e-9f10-2b8c4d6e8a01"), "no export preset")
assert (export:run_export (), "the export failed")
if plugin then
	-- The output controls as a generic editor shows them: each by its label, read by its number
	-- among the plug-in's controls.
	local insert = plugin:to_insert ()
	local p, readings, control = insert:plugin (0), {}, 0
	for port = 0, p:parameter_count () - 1 do
		if p:parameter_is_control (port) then
			if p:parameter_is_output (port) then
				local _, descriptor = p:get_parameter_descriptor (port, ARDOUR.ParameterDescriptor ())
				local value, ok = ARDOUR.LuaAPI.get_plugin_insert_param (insert, control, false)
				assert (ok[3], "no reading of " .. descriptor[2].label)
				readings[#readings + 1] = string.format ("%s %.6f", descriptor[2].label, value)
			end
			control = control + 1
		end
	end
	print ("readings " .. table.concat (readings, ", "))
end
close_session ()
quit ()
