ardour {
	["type"] = "dsp",
	name = "Polflip Test Source",
	category = "Utility",
	license = "ISC",
	author = "The Polflip project",
	description = [[Replaces its input with a fixed signal of the transport position: a tone, every third sample a value of an awkward kind.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

-- Zeros of both signs, denormals, the largest float, infinities, a NaN, full scale.
local awkward = { 0.0, -0.0, 1e-40, -1e-40, 3.4028234663852886e38, math.huge, -math.huge, 0.0 / 0.0, 1.0, -1.0 }

function dsp_run (ins, outs, n_samples)
	local at = Session:transport_sample ()
	for c = 1, #outs do
		local a = outs[c]:array ()
		for i = 1, n_samples do
			local n = at + i - 1
			if n % 3 == 0 then
				a[i] = awkward[(n // 3 * (c + 1) + c) % #awkward + 1]
			else
				a[i] = 0.7 * math.sin (2 * math.pi * 440 * c * n / 48000)
			end
		end
	end
end
