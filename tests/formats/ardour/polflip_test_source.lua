ardour {
	["type"] = "dsp",
	name = "Polflip Test Source",
	category = "Utility",
	license = "ISC",
	author = "The Polflip project",
	description = [[Replaces its input with a fixed signal: by default a tone of the transport position, every third sample a value of an awkward kind; or a stereo take of white noise, the right channel the left's copy, or its inverse some frames late.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_params ()
	return {
		{ ["type"] = "input", name = "Take", min = 0, max = 2, default = 0, integer = true, doc = "0: the tone, 1: noise in polarity, 2: noise inverted and late" },
		{ ["type"] = "input", name = "Lag", min = 0, max = 240, default = 0, integer = true, unit = "samples", doc = "the right channel's lag in take 2" },
	}
end

-- Zeros of both signs, denormals, the largest float, infinities, a NaN, full scale.
local awkward = { 0.0, -0.0, 1e-40, -1e-40, 3.4028234663852886e38, math.huge, -math.huge, 0.0 / 0.0, 1.0, -1.0 }

-- White noise as a function of the frame number (a 64-bit mix of it), within +-0.5.
local function noise (n)
	local z = n * 0x9E3779B97F4A7C15
	z = (z ~ (z >> 30)) * 0xBF58476D1CE4E5B9
	z = (z ~ (z >> 27)) * 0x94D049BB133111EB
	z = z ~ (z >> 31)
	return (z >> 11) / 9007199254740992.0 - 0.5
end

-- The noise takes count their own frames, so that they go on alike whether the transport rolls.
local frames = 0

function dsp_run (ins, outs, n_samples)
	local ctrl = CtrlPorts:array ()
	local take, lag = math.floor (ctrl[1]), math.floor (ctrl[2])
	local at = Session:transport_sample ()
	for c = 1, #outs do
		local a = outs[c]:array ()
		for i = 1, n_samples do
			if take == 0 then
				local n = at + i - 1
				if n % 3 == 0 then
					a[i] = awkward[(n // 3 * (c + 1) + c) % #awkward + 1]
				else
					a[i] = 0.7 * math.sin (2 * math.pi * 440 * c * n / 48000)
				end
			else
				local n = frames + i - 1
				a[i] = (c == 1 or take == 1) and noise (n) or -noise (n - lag)
			end
		end
	end
	frames = frames + n_samples
end
