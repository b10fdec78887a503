-- Builds or changes a test session for the LV2 plugin inside Ardour, run by ardour-check.sh
-- through ardour7-lua. Settings come from the environment:
--   DENDREL_SESSION_DIR, DENDREL_SESSION_NAME, DENDREL_CHANNELS,
--   DENDREL_ACTION: build (tracks, region, plugin on slot 3), mute (the region, as snapshot
--   "muted") or export (plays the session for a while, stops, then exports it),
--   DENDREL_EXPORT_FILE, DENDREL_EXPORT_PRESET (export only)
local dir = os.getenv("DENDREL_SESSION_DIR")
local name = os.getenv("DENDREL_SESSION_NAME")
local channels = tonumber(os.getenv("DENDREL_CHANNELS") or "2")
local action = os.getenv("DENDREL_ACTION") or "build"
local seconds = 4

AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
local session = load_session(dir, name)
assert(session, "cannot load " .. dir)
local rate = Session:nominal_sample_rate()
local length = seconds * rate

local function track_named(wanted)
  for r in Session:get_routes():iter() do
    if r:name() == wanted then return r:to_track() end
  end
  return nil
end

if action == "build" then
  -- A generator track bounced once gives the sine region; it is then switched off.
  local gen = Session:new_audio_track(channels, channels, nil, 1, "gen",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
  local sine = ARDOUR.LuaAPI.new_plugin(Session, "SinGen", ARDOUR.PluginType.Lua, "")
  assert(not sine:isnil(), "no SinGen")
  gen:add_processor_by_index(sine, 0, nil, true)
  ARDOUR.LuaAPI.set_processor_param(sine, 0, 440)
  ARDOUR.LuaAPI.set_processor_param(sine, 1, -6)
  local region = gen:bounce_range(0, length, ARDOUR.InterThreadInfo(), gen:main_outs(), false, "sine")
  assert(not region:isnil(), "bounce gave no region")
  gen:set_active(false, nil)

  local track = Session:new_audio_track(channels, channels, nil, 1, "dendrel",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
  track:playlist():add_region(region, Temporal.timepos_t(0), 1, false)
  local uri = os.getenv("DENDREL_PLUGIN_URI") or "urn:dendrel:lv2:dendrel"
  local plugin = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
  assert(not plugin:isnil(), "no dendrel plugin")
  track:add_processor_by_index(plugin, 0, nil, true)
  ARDOUR.LuaAPI.set_processor_param(plugin, 0, 3) -- slot 3
  -- Adding the region set the session range, which is what an export renders.
  local insert = plugin:to_insert()
  local p = insert:plugin(0)
  print(string.format("plugin: %s, maker %s", p:name(), p:maker()))
  for info in ARDOUR.LuaAPI.list_plugins():iter() do
    if info.unique_id == "urn:dendrel:lv2:dendrel" then
      print(string.format("listed as: %s, maker %s, category %s", info.name, info.creator, info.category))
    end
  end
  local audio = ARDOUR.DataType("audio")
  local inmap, outmap = insert:input_map(0), insert:output_map(0)
  local ins, outs = {}, {}
  for k = 0, 7 do
    local i = inmap:get(audio, k)
    local o = outmap:get(audio, k)
    table.insert(ins, string.format("in %d<-%s", k + 1, i == 4294967295 and "-" or tostring(i + 1)))
    table.insert(outs, string.format("out %d->%s", k + 1, o == 4294967295 and "-" or tostring(o + 1)))
  end
  print(string.format("track of %d channels, plugin inputs: %s", channels, table.concat(ins, " ")))
  print(string.format("plugin outputs: %s", table.concat(outs, " ")))
  Session:save_state("", false, false, false, false, false)
elseif action == "export" then
  -- The plugin has heard the session before the export starts, as after a user's playback.
  Session:request_transport_speed(1.0, ARDOUR.TransportRequestSource.TRS_UI)
  os.execute("sleep 1.5")
  Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  os.execute("sleep 0.5")
  local range = Session:locations():session_range_location()
  local export = Session:simple_export()
  assert(export:set_preset(os.getenv("DENDREL_EXPORT_PRESET")), "no export preset")
  local file = os.getenv("DENDREL_EXPORT_FILE")
  export:set_folder(file:match("(.*)/"))
  export:set_name("export")
  export:set_range(range:start():samples(), range:_end():samples())
  assert(export:run_export(), "export failed")
  os.rename(file:match("(.*)/") .. "/export.wav", file)
elseif action == "clicks" then
  -- Breed clicked twice in the generic controls, which show it as an on/off switch: after each
  -- click the session is saved as a snapshot, so that the states show what every click did.
  local plugin = track_named("dendrel"):nth_plugin(0)
  local breed = 3 -- slot, mutation, randomise, breed
  Session:save_state("click0", false, false, false, false, false)
  for n, level in ipairs({1, 0}) do
    ARDOUR.LuaAPI.set_processor_param(plugin, breed, level)
    os.execute("sleep 0.5")
    Session:save_state("click" .. n, false, false, false, false, false)
  end
elseif action == "mute" then
  local track = track_named("dendrel")
  for r in track:playlist():region_list():iter() do r:set_muted(true) end
  Session:save_state("muted", false, false, false, false, false)
end
close_session()
